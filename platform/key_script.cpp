// ---- key_script.cpp: parsing the key script ------------------------------------

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/platform.h"

namespace {

// Turns the text of a key script into a list of timed items, and reads a script file whole into
// memory. The parser walks the text byte by byte: plain characters become keys at once, while a
// brace group is cut into words and handled by its first word. A wait produces no item but moves
// the clock that is stamped on the items after it. The first failure fills in the error and ends
// the parse, leaving the items made before it in the list.
struct KeyName {
    const char* name;
    int key;
};

// Names match exactly, case included. An extended entry is EXTENDED plus a scan code, which the
// keyboard side hands out as 0 followed by that code.
const KeyName key_names[] = {
    {"Enter", KEY_ENTER},
    {"Esc", KEY_ESC},
    {"Bksp", KEY_BKSP},
    {"Tab", KEY_TAB},
    {"Space", ' '},
    {"Del", EXTENDED + SCAN_DEL},
    {"F1", EXTENDED + 59},
    {"F2", EXTENDED + 60},
    {"F3", EXTENDED + 61},
    {"F4", EXTENDED + 62},
    {"F5", EXTENDED + 63},
    {"F6", EXTENDED + 64},
    {"F7", EXTENDED + 65},
    {"F8", EXTENDED + 66},
    {"F9", EXTENDED + 67},
    {"F10", EXTENDED + 68},
    {"Up", EXTENDED + SCAN_UP},
    {"Down", EXTENDED + SCAN_DOWN},
    {"Left", EXTENDED + SCAN_LEFT},
    {"Right", EXTENDED + SCAN_RIGHT},
    {"Home", EXTENDED + SCAN_HOME},
    {"End", EXTENDED + SCAN_END},
    {"PgUp", EXTENDED + SCAN_PGUP},
    {"PgDn", EXTENDED + SCAN_PGDN},
    {"Ctrl+Z", KEY_CTRL_Z},
    {"Ctrl+Y", KEY_CTRL_Y},
};

struct Button {
    const char* name;
    int buttons;
};
// No entry may have the value 0, because pointer() takes 0 to mean that no name matched.
const Button button_names[] = {{"left", 1}, {"right", 2}, {"middle", 4}};

// "{name}" for messages.
std::string in_braces(std::string_view name)
{
    std::string s(1, '{');
    s.append(name);
    s += '}';
    return s;
}

constexpr int MAX_DIGITS = 9;  // numbers stay below 10^9 (ms: over 11 days)

// One blank-separated word inside braces and the column it starts at.
struct Word {
    std::string_view text;
    int column;
};

struct Parser {
    std::vector<ScriptItem>& items;
    ScriptError& error;
    uint64_t clock = 0;  // sum of the waits so far
    int line = 1;

    // Always returns false, so a caller can report and give up in one return statement.
    bool fail(int column, std::string message)
    {
        error.line = line;
        error.column = column;
        error.message = std::move(message);
        return false;
    }

    // Takes digits only, so a sign is refused and coordinates and waits are never negative; value
    // is left alone on failure.
    bool number(const Word& w, int& value)
    {
        if (w.text.empty() || w.text.size() > MAX_DIGITS ||
            w.text.find_first_not_of("0123456789") != std::string_view::npos)
            return fail(w.column, "bad number '" + std::string(w.text) + "'");
        value = std::atoi(std::string(w.text).c_str());
        return true;
    }

    // Replaces whatever release_ms the caller gave: in "a{wait 500}b" the a gets 0 and the b gets
    // 500.
    void add(ScriptItem item)
    {
        item.release_ms = clock;
        items.push_back(std::move(item));
    }

    bool key_name(const Word& w, int brace_column)
    {
        for (const KeyName& k : key_names)
            if (w.text == k.name) {
                add({SCRIPT_KEY, 0, k.key, 0, 0, 0, {}});
                return true;
            }
        return fail(brace_column, "unknown key name " + in_braces(w.text));
    }

    // Both limits count the leading name, and words must not be empty. With most at 3, "{move 1 2
    // 3}" is reported at the column of the 3, the first surplus word.
    bool expect_words(const std::vector<Word>& words, size_t least, size_t most, int brace_column)
    {
        if (words.size() > most)
            return fail(words[most].column, "too many values in " + in_braces(words[0].text));
        if (words.size() < least)
            return fail(brace_column, in_braces(words[0].text) + " needs more values");
        return true;
    }

    bool pointer(const std::vector<Word>& words, int brace_column)
    {
        const bool click = words[0].text == "click";
        if (!expect_words(words, 3, click ? 4 : 3, brace_column))
            return false;
        ScriptItem item{click ? SCRIPT_CLICK : SCRIPT_MOVE, 0, 0, 0, 0, 0, {}};
        if (!number(words[1], item.x) || !number(words[2], item.y))
            return false;
        if (click) {
            item.buttons = 1;
            if (words.size() == 4) {
                // The default button has to be cleared before the search, or an unknown name would
                // pass as button 1.
                item.buttons = 0;
                for (const Button& b : button_names)
                    if (words[3].text == b.name)
                        item.buttons = b.buttons;
                if (!item.buttons)
                    return fail(words[3].column,
                                "unknown button '" + std::string(words[3].text) + "'");
            }
        }
        add(std::move(item));
        return true;
    }

    bool braced(std::string_view inside, int brace_column)
    {
        std::vector<Word> words;
        for (size_t i = 0; i < inside.size();) {
            if (inside[i] == ' ') {
                i++;
                continue;
            }
            // The last word has no blank after it, so find gives npos and the minimum cuts that to
            // the end of the text.
            const size_t end = std::min(inside.find(' ', i), inside.size());
            words.push_back({inside.substr(i, end - i), brace_column + 1 + int(i)});
            i = end;
        }
        if (words.empty())
            return fail(brace_column, "empty braces {}");
        const std::string_view name = words[0].text;
        if (name == "move" || name == "click")
            return pointer(words, brace_column);
        if (name == "wait") {
            int ms = 0;
            // The count is checked first because words[1] exists only once it has passed.
            if (!expect_words(words, 2, 2, brace_column) || !number(words[1], ms))
                return false;
            clock += uint64_t(ms);
            return true;
        }
        if (name == "snap") {
            if (!expect_words(words, 2, 2, brace_column))
                return false;
            const std::string_view file = words[1].text;
            // The size test refuses a bare ".png" or ".txt" with no name before it.
            const bool known =
                file.size() > 4 && (file.ends_with(".png") || file.ends_with(".txt"));
            if (!known)
                return fail(words[1].column, "a snapshot is NAME.png or NAME.txt");
            add({SCRIPT_SNAP, 0, 0, 0, 0, 0, std::string(file)});
            return true;
        }
        if (words.size() > 1)
            return fail(brace_column, "unknown key name " + in_braces(inside));
        return key_name(words[0], brace_column);
    }

    bool parse(std::string_view text)
    {
        size_t line_start = 0;
        for (size_t i = 0; i < text.size(); i++) {
            // Unsigned, so that bytes from 128 up fail the range test below and are reported as
            // positive numbers.
            const unsigned char c = text[i];
            const int column = int(i - line_start) + 1;
            // A line break types nothing; the Enter key has to be written {Enter}.
            if (c == '\n') {
                line++;
                line_start = i + 1;
            } else if (c == '\r') {
                continue;
            } else if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
                // A doubled brace types a single one. This test must come before the one for a
                // brace group, which would otherwise take it.
                add({SCRIPT_KEY, 0, '{', 0, 0, 0, {}});
                i++;
            } else if (c == '{') {
                // The search also stops at a line end, so an unclosed brace is reported where it
                // opens and no line goes uncounted.
                const size_t close = text.find_first_of("}\n", i + 1);
                if (close == std::string_view::npos || text[close] != '}')
                    return fail(column, "unclosed brace");
                if (!braced(text.substr(i + 1, close - i - 1), column))
                    return false;
                // Leaves i on the closing brace, and the loop's own step moves past it.
                i = close;
            } else if (c == '\t' || (c >= 32 && c <= 126)) {
                add({SCRIPT_KEY, 0, c, 0, 0, 0, {}});
            } else {
                return fail(column,
                            "byte " + std::to_string(c) + " is not a key; name keys in braces");
            }
        }
        return true;
    }
};

}  // namespace

bool parse_key_script(std::string_view text, std::vector<ScriptItem>& items, ScriptError& error)
{
    items.clear();
    Parser parser{items, error};
    return parser.parse(text);
}

bool read_key_script_file(const std::string& path, std::string& text)
{
    struct stat info;
    // Only regular files are accepted; opening a pipe, for one, could block until something writes
    // to it.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    char buffer[4096];
    size_t got;
    text.clear();
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, got);
    // fread returns 0 at the end of the file and on an error alike, so the stream is asked which
    // it was before it is closed.
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    return !failed;
}
