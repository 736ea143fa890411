// The file chooser on the text screen, driven by key scripts over a
// temporary directory of real files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

const std::string MARKER = "\u25B6";

class Chooser : public testing::Test {
protected:
    fs::path dir;
    fs::path start_dir;

    void SetUp() override
    {
        start_dir = fs::current_path();
        // Short, so that the heading shows the whole path.
        std::string pattern = testing::TempDir() + "chXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::current_path(dir);
        chooser_wildcard[0] = "*.O*";
        chooser_wildcard[1] = "*.?3D";
        screen.mouse_buttons = 0;
    }
    void TearDown() override
    {
        fs::current_path(start_dir);
        fs::remove_all(dir);
    }

    void touch(const fs::path& name) { std::ofstream(dir / name) << "x"; }

    // Runs the chooser on a key script; "{snap NAME}" in it writes dir/NAME.txt.
    std::string choose(int kind, std::string script)
    {
        for (size_t at = script.find("{snap "); at != std::string::npos;
             at = script.find("{snap ", at + 1)) {
            script.insert(script.find('}', at), ".txt");
            script.insert(at + 6, (dir / "").string());
        }
        const fs::path keys = dir.string() + ".keys";
        std::ofstream(keys) << script;
        HostOptions options;
        options.headless = true;
        options.keys_path = keys.string();
        if (host_start(options) != 0) {
            ADD_FAILURE() << "the host refused the script " << script;
            return "<no host>";
        }
        return choose_file(kind);
    }

    std::vector<std::string> snap(const std::string& name)
    {
        std::ifstream in(dir / (name + ".txt"));
        std::vector<std::string> rows;
        for (std::string row; std::getline(in, row);)
            rows.push_back(row);
        rows.resize(TEXT_ROWS);
        return rows;
    }
};

// The 13 characters of a grid cell as shown, marker column included.
std::string cell_text(const std::vector<std::string>& rows, int cell)
{
    const std::string& row = rows[2 + cell % 22];
    std::string marker_free = row;
    const size_t marker = marker_free.find(MARKER);
    if (marker != std::string::npos)
        marker_free.replace(marker, MARKER.size(), "|");
    const size_t column = 2 + 15 * (cell / 22);
    if (marker_free.size() <= column)
        return "";
    std::string text = marker_free.substr(column, 15);
    if (text[0] == ' ')
        text.erase(0, 1);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(ChooserMatch, WildcardsIgnoreCaseAndDotStarTakesBareNames)
{
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
    } rows[] = {
        {"*.O*", "design.orl", true},
        {"*.O*", "DESIGN.ORL", true},
        {"*.O*", "design.txt", false},
        {"*.O*", "orl", false},
        {"*.?3D", "stone.G3D", true},
        {"*.?3D", "stone.gg3d", false},
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"x.*", "x", true},
        {"x.*", "xy", false},
        {"*", "", true},
        {"?", "", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(wildcard_match(r.pattern, r.name), r.match) << r.pattern << " " << r.name;
}

TEST_F(Chooser, FilesSortedThenDirectoriesWithSlashHiddenLeftOut)
{
    for (const char* name : {"b.orl", "A.ORL", "c.O", "notes.txt", ".hidden.orl"})
        touch(name);
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / ".git");
    fs::create_directory(dir / "Zed");
    fs::create_symlink(dir / "nowhere", dir / "dangling.orl");

    EXPECT_EQ(choose(0, "{snap page}{Down}{Down}{Enter}"), "b.orl");
    const std::vector<std::string> rows = snap("page");
    EXPECT_EQ(rows[0], "   Open a Project;  File spec: " + dir.string() + "/*.O*");
    EXPECT_EQ(rows[1], "");
    const std::vector<std::string> cells = {"|<file spec>", "A.ORL", "b.orl", "c.O",
                                            "../",          "Zed/",  "sub/",  ""};
    for (size_t i = 0; i < cells.size(); i++)
        EXPECT_EQ(cell_text(rows, int(i)), cells[i]) << i;
}

TEST_F(Chooser, KeysMoveTheHighlightWithinTheGrid)
{
    // 40 files f00..f39 and ../: cell k holds f(k-1).
    for (int i = 0; i < 40; i++)
        touch("f" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    chooser_wildcard[0] = "f*";
    struct Row {
        const char* keys;
        const char* chosen;
    } rows[] = {
        {"{Down}{Enter}", "f00"},
        {"2222{Enter}", "f03"},
        {"{Down}{Down}8{Enter}", "f00"},
        {"{Up}{Up}{Down}{Enter}", "f00"},  // the top row holds
        {"{Right}{Enter}", "f21"},
        {"{Tab}{Left}{Down}{Enter}", "f00"},
        {"{Space}{Bksp}6{Enter}", "f21"},
        {"{Right}4{Right}2{Enter}", "f22"},
        {"{Down}{Down}{Down}{F3}x{Enter}", "f02"},  // other keys do nothing
        {"{Right}{Right}{Enter}", ""},              // cell 44: empty
        {"{Down}{Esc}", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(choose(0, r.keys), r.chosen) << r.keys;

    // The bottom row and the last column hold too: cell 109.
    EXPECT_EQ(choose(0, std::string(30, '2') + "66666666{snap last}{Enter}"), "");
    EXPECT_EQ(cell_text(snap("last"), 109), "|");
}

TEST_F(Chooser, PagesOverlapByOneEntry)
{
    // ../ and 108 files: 109 entries, one more than a page holds.
    std::vector<std::string> names;
    for (int i = 0; i < 108; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "e%03d.orl", i);
        touch(name);
        names.push_back(name);
    }
    const std::string to_last_cell = "66666" + std::string(21, '2');
    EXPECT_EQ(choose(0, "{snap p0}" + to_last_cell + "{Enter}{snap p1}{Down}{Enter}"), "e107.orl");
    const std::vector<std::string> p0 = snap("p0"), p1 = snap("p1");
    EXPECT_EQ(cell_text(p0, 1), "e000.orl");
    EXPECT_EQ(cell_text(p0, 108), "e107.orl");
    EXPECT_EQ(cell_text(p0, 109), "<more>");
    EXPECT_EQ(cell_text(p1, 0), "|<previous>");
    EXPECT_EQ(cell_text(p1, 1), "e107.orl");
    EXPECT_EQ(cell_text(p1, 2), "../");
    EXPECT_EQ(cell_text(p1, 3), "");

    // <previous> leads back to the first page.
    EXPECT_EQ(choose(0, to_last_cell + "{Enter}{Enter}{snap back}{Down}{Enter}"), "e000.orl");
    EXPECT_EQ(cell_text(snap("back"), 0), "|<file spec>");

    // One entry fewer fits on one page without <more>.
    fs::remove(dir / "e107.orl");
    EXPECT_EQ(choose(0, "{snap one}{Esc}"), "");
    EXPECT_EQ(cell_text(snap("one"), 108), "../");
    EXPECT_EQ(cell_text(snap("one"), 109), "");
}

TEST_F(Chooser, SubdirectoriesAreEnteredAndLeft)
{
    touch("top.orl");
    fs::create_directory(dir / "inner");
    touch("inner/deep.ORL");
    // ../ inner/ after top.orl: inner/ is cell 3; in it deep.ORL is cell 1.
    EXPECT_EQ(choose(0, "222{Enter}{snap inner}{Down}{Enter}"), "deep.ORL");
    EXPECT_EQ(fs::current_path(), dir / "inner");
    EXPECT_EQ(snap("inner")[0],
              "   Open a Project;  File spec: " + (dir / "inner").string() + "/*.O*");

    // ../ (cell 2 in inner) goes back up, with the same pattern.
    EXPECT_EQ(choose(0, "22{Enter}{Down}{Enter}"), "top.orl");
    EXPECT_EQ(fs::current_path(), dir);
}

TEST_F(Chooser, DriveAndWildcardDialogue)
{
    touch("a.orl");
    touch("b.txt");
    touch("c.G3D");
    // An unknown drive is refused; a new wildcard lists what it matches.
    EXPECT_EQ(choose(0, "{Enter}{snap drive}Z{Enter}{snap invalid}{Enter}{snap wild}*.*{Enter}"
                        "{snap all}22{Enter}"),
              "b.txt");
    EXPECT_EQ(snap("drive")[0], "   Disk drive (default is C:)?");
    EXPECT_EQ(snap("invalid")[0], "   Invalid drive.  Drive not changed.  Press Enter:");
    EXPECT_EQ(snap("wild")[0], "   New wildcard (default is *.O*)?");
    const std::vector<std::string> all = snap("all");
    EXPECT_EQ(cell_text(all, 1), "a.orl");
    EXPECT_EQ(cell_text(all, 3), "c.G3D");
    EXPECT_EQ(chooser_wildcard[0], "*.*");
    EXPECT_EQ(chooser_wildcard[1], "*.?3D");

    // The drive itself and an empty wildcard answer change nothing.
    EXPECT_EQ(choose(1, "{Enter}c:{Enter}{snap kept}{Enter}{snap list}{Down}{Enter}"), "c.G3D");
    EXPECT_EQ(snap("kept")[0], "   New wildcard (default is *.?3D)?");
    EXPECT_EQ(snap("list")[0], "   L&S Import;  File spec: " + dir.string() + "/*.?3D");
    EXPECT_EQ(chooser_wildcard[1], "*.?3D");
}

TEST_F(Chooser, LongNamesAreCutOnScreenButChosenWhole)
{
    const std::string long_name = "a design with blanks and a long name.orl";
    touch(long_name);
    EXPECT_EQ(choose(0, "{Down}{snap long}{Enter}"), long_name);
    EXPECT_EQ(cell_text(snap("long"), 1), "|a design wit~");
}

TEST_F(Chooser, MouseTakesTheCellUnderThePointer)
{
    // m00.orl .. m29.orl and ../: cell k holds m(k-1), cell 31 ../.
    for (int i = 0; i < 30; i++)
        touch("m" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".orl");
    screen.mouse_buttons = mouse_reset();
    // Pixels of the 80x25 text screen, 8 x 16 a cell.
    struct Row {
        int x, y;
        const char* chosen;
    } rows[] = {
        {44, 120, "m04.orl"},   // text column 6, row 8
        {24, 127, "m04.orl"},   // the row's last pixel
        {24, 128, "m05.orl"},   // the next row's first
        {135, 120, "m04.orl"},  // the blank column after a cell is still its own
        {136, 48, "m22.orl"},   // the marker column of the second grid column
        {160, 56, "m22.orl"},  {8, 399, "m20.orl"},  // row 25 is taken as the bottom row, 24
        {300, 399, ""},                              // an empty cell
    };
    for (const Row& r : rows) {
        const std::string at = std::to_string(r.x) + " " + std::to_string(r.y);
        EXPECT_EQ(choose(0, "{move " + at + "}{snap moved}{click " + at + "}"), r.chosen) << at;
        if (r.chosen[0]) {
            EXPECT_NE(snap("moved")[std::min(r.y / 16, 23)].find(MARKER + r.chosen),
                      std::string::npos)
                << at;
        }
    }
    // The keys still move the highlight, and the mouse is put on it.
    EXPECT_EQ(choose(0, "222{Right}{Enter}"), "m24.orl");
}

}  // namespace
