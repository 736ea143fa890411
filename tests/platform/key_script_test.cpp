// Key script parsing: rows of scripts and the items or the error they give.

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

// The items in a short notation: K<key> (E<scan> for extended keys),
// M<x>,<y>, C<x>,<y>/<buttons>, S<name>, each with @<release ms> when not 0.
std::string describe(const std::vector<ScriptItem>& items)
{
    std::string out;
    // Captures out by reference, so each call appends its decimal digits straight to the string
    // being built.
    const auto number = [&out](int n) { out += std::to_string(n); };
    for (const ScriptItem& i : items) {
        // The blank goes before every item but the first, so an empty list gives "", as the empty
        // script's row expects.
        if (!out.empty())
            out += ' ';
        switch (i.kind) {
        case SCRIPT_KEY:
            // An extended key is its scan code added to EXTENDED; taking that off again leaves the
            // bare code, so {F1} reads E59 while a plain 'a' reads K97.
            out += i.key >= EXTENDED ? 'E' : 'K';
            number(i.key >= EXTENDED ? i.key - EXTENDED : i.key);
            break;
        case SCRIPT_MOVE:
        case SCRIPT_CLICK:
            out += i.kind == SCRIPT_MOVE ? 'M' : 'C';
            number(i.x);
            out += ',';
            number(i.y);
            if (i.kind == SCRIPT_CLICK) {
                out += '/';
                number(i.buttons);
            }
            break;
        case SCRIPT_SNAP:
            out += 'S';
            out += i.name;
            break;
        }
        // Release times add up from the start of the script: after waits of 100, 50 and 0 both the
        // snapshot and the key behind it read @150.
        if (i.release_ms) {
            out += '@';
            number(int(i.release_ms));
        }
    }
    return out;
}

// Line ends in a script give no key, whereas a tab character does. A doubled opening brace stands
// for one literal brace and a closing brace outside a name for itself, hence K123 K125 from "{{}".
TEST(KeyScript, GoodScripts)
{
    struct Row {
        const char* script;
        const char* items;
    } rows[] = {
        {"", ""},
        {"a1 ", "K97 K49 K32"},
        {"ab\ncd\r\n", "K97 K98 K99 K100"},
        {"{Enter}{Esc}{Bksp}{Tab}{Space}", "K13 K27 K8 K9 K32"},
        {"{F1}{F10}{Del}{Up}{Down}{Left}{Right}", "E59 E68 E83 E72 E80 E75 E77"},
        {"{Home}{End}{PgUp}{PgDn}", "E71 E79 E73 E81"},
        {"{Ctrl+Z}{Ctrl+Y}", "K26 K25"},
        {"{{}x", "K123 K125 K120"},
        {"\t", "K9"},
        {"{move 10 20}{click 3 4}{click 5 6 right}{click 7 8  middle}{click 1 2 left}",
         "M10,20 C3,4/1 C5,6/2 C7,8/4 C1,2/1"},
        {"a{wait 100}b{wait 50}{wait 0}{snap out/x.png}c", "K97 K98@100 Sout/x.png@150 K99@150"},
        {"{snap a.txt}", "Sa.txt"},
        {"{wait 999999999}x", "K120@999999999"},
    };
    for (const Row& r : rows) {
        std::vector<ScriptItem> items;
        ScriptError error;
        EXPECT_TRUE(parse_key_script(r.script, items, error)) << r.script << ": " << error.message;
        EXPECT_EQ(describe(items), r.items) << r.script;
    }
}

// Line and column count from 1. An unknown name, a missing value or an unclosed brace is placed at
// the opening brace, but a wrong value at the value itself: the x of "{move 10 x}" is column 10. A
// brace must close on its own line, and a wait of 1000000000 is refused where 999999999 passes.
TEST(KeyScript, BadScriptsNameLineAndColumn)
{
    struct Row {
        const char* script;
        int line, column;
        const char* message;
    } rows[] = {
        {"ab{Foo}", 1, 3, "unknown key name {Foo}"},
        {"x\n  {enter}", 2, 3, "unknown key name {enter}"},
        {"{F11}", 1, 1, "unknown key name {F11}"},
        {"{Enter x}", 1, 1, "unknown key name {Enter x}"},
        {"abc{Enter", 1, 4, "unclosed brace"},
        {"{Enter\n}", 1, 1, "unclosed brace"},
        {"{}", 1, 1, "empty braces {}"},
        {"{wait -5}", 1, 7, "bad number '-5'"},
        {"{wait 1e3}", 1, 7, "bad number '1e3'"},
        {"{wait 1000000000}", 1, 7, "bad number '1000000000'"},
        {"{wait}", 1, 1, "{wait} needs more values"},
        {"{move 10}", 1, 1, "{move} needs more values"},
        {"{move 10 x}", 1, 10, "bad number 'x'"},
        {"{move 1 2 3}", 1, 11, "too many values in {move}"},
        {"{click 1 2 side}", 1, 12, "unknown button 'side'"},
        {"{snap shot.gif}", 1, 7, "a snapshot is NAME.png or NAME.txt"},
        {"{snap .png}", 1, 7, "a snapshot is NAME.png or NAME.txt"},
        {"ok\n\x01", 2, 1, "byte 1 is not a key; name keys in braces"},
        {"\xc3\xa9", 1, 1, "byte 195 is not a key; name keys in braces"},
    };
    for (const Row& r : rows) {
        // Fresh for each row, so an error left by one script cannot satisfy the next.
        std::vector<ScriptItem> items;
        ScriptError error;
        EXPECT_FALSE(parse_key_script(r.script, items, error)) << r.script;
        EXPECT_EQ(error.line, r.line) << r.script;
        EXPECT_EQ(error.column, r.column) << r.script;
        EXPECT_EQ(error.message, r.message) << r.script;
    }
}

}  // namespace
