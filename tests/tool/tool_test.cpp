// orlith-tool run as a user runs it: output, messages and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/support/tool_run.h"

using json = nlohmann::json;

namespace {

// Drives the tool's info, list, convert and help commands, with a few runs of the others, through
// the Tool fixture, and checks exit status, standard output, standard error and the files left
// behind. Status 0 is success, 1 a design the reader refuses, and 2 wrong usage or a file that
// cannot be opened or written. Many tests are tables of command lines run in a loop, where the
// expected message is often just the start of standard error. The conversion tests write a file
// with one run and read it back with another, comparing the JSON that info prints. Tests that
// expect nothing to be written depend on the output being absent beforehand, so their loops delete
// what accepted runs made.
const std::string FIXTURE_DIR = FIXTURES;
const std::string EXAMPLES = std::string(ORLITH_SOURCE_DIR) + "/examples";

TEST_F(Tool, InfoOfATextProject)
{
    Result run = tool("info " + FIXTURE_DIR + "/pyramid.txt");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    json j = json::parse(run.out);
    EXPECT_EQ(j["facet_count"], 5);
    // The flat base counts as sloped as well, so here both counts are 1 + 4; what the figure
    // leaves out is shown by the examples' girdles further down.
    EXPECT_EQ(j["sloped_count"], 5);
    EXPECT_EQ(j["tier_counter"], 2);
    EXPECT_EQ(j["symmetry"], 4);
    EXPECT_EQ(j["mirror"], 1);
    EXPECT_EQ(j["gear_teeth"], 64);
    EXPECT_EQ(j["bottom_index"], 0);
    EXPECT_EQ(j["refractive_index"], 1.76);
    EXPECT_NEAR(j["volume"].get<double>(), 4.0 / 3, 1e-12);  // base 2 x 2, height 1
    EXPECT_NEAR(j["table_extent"].get<double>(), 2, 1e-12);
    EXPECT_NEAR(j["largest_meet_gap"].get<double>(), 0, 1e-15);  // the apex
    const json& e = j["extents"];
    // The stone is centred on the origin, with its base at z = -0.5 and its apex at 0.5. It has no
    // girdle, so the pavilion's top and the crown's bottom fall on the same height, that of the
    // base.
    const std::pair<const char*, double> extents[] = {
        {"min_x", -1},   {"max_x", 1},   {"min_y", -1},          {"max_y", 1},
        {"min_z", -0.5}, {"max_z", 0.5}, {"pavilion_top", -0.5}, {"crown_bottom", -0.5}};
    for (const auto& [key, value] : extents)
        EXPECT_NEAR(e[key].get<double>(), value, 1e-12) << key;

    // A facet is stored as a, b, c with ax + by + cz = 1 on its plane. For the base at z = -0.5
    // that makes c = -2, since -2 * -0.5 = 1. A horizontal facet faces no direction around the
    // gear, so its index is null and not 0.
    const json& base = j["facets"][0];
    EXPECT_EQ(base["tier"], 1);
    EXPECT_EQ(base["name"], "base");
    EXPECT_EQ(base["c"], -2.0);
    EXPECT_EQ(base["angle"], 0.0);
    EXPECT_TRUE(base["index"].is_null());
    EXPECT_EQ(base["corners"].size(), 4u);
    // Height 1 over a half-width of 1 gives 45 degrees. The name stands on the first facet of the
    // tier; the next one has null. The loop below puts each corner of this side into the plane
    // equation, which ties the printed corners to the printed coefficients.
    const json& side = j["facets"][1];
    EXPECT_EQ(side["name"], "side");
    EXPECT_NEAR(side["angle"].get<double>(), 45, 1e-12);
    EXPECT_EQ(side["index"], 0.0);
    EXPECT_TRUE(j["facets"][2]["name"].is_null());
    for (const json& corner : side["corners"])
        EXPECT_NEAR(side["a"].get<double>() * corner[0].get<double>() +
                        side["b"].get<double>() * corner[1].get<double>() +
                        side["c"].get<double>() * corner[2].get<double>(),
                    1, 1e-12);
}

TEST_F(Tool, EmptyDesignHasNullExtents)
{
    // A gear line alone is enough to be taken as a design, unlike a file with nothing but a
    // comment, which a later test sees refused.
    write_file(in_dir("empty.txt"), "g 96 0\n");
    json j = info(in_dir("empty.txt"));
    EXPECT_EQ(j["facet_count"], 0);
    EXPECT_EQ(j["gear_teeth"], 96);
    EXPECT_TRUE(j["table_extent"].is_null());
    EXPECT_EQ(j["volume"], 0.0);
    EXPECT_EQ(j["largest_meet_gap"], 0.0);
    // Extents have no meaning without corners and are null, while volume and gap are sums or
    // maxima over nothing and stay 0. The facet list is an empty array, so a reader of the JSON
    // can loop over it without a special case.
    for (const auto& [key, value] : j["extents"].items())
        EXPECT_TRUE(value.is_null()) << key;
    EXPECT_TRUE(j["facets"].is_array() && j["facets"].empty());
}

TEST_F(Tool, FacetsCutOffByTheRecutAreReportedAndRemoved)
{
    Result run = tool("info " + FIXTURE_DIR + "/cut-off.txt");
    EXPECT_EQ(run.status, 0);
    // Losing facets is a warning: the run still succeeds and the JSON on standard output stays
    // parseable, because the message goes to standard error.
    EXPECT_EQ(run.err, "Warning: 4 facets cut off!\n");
    json j = json::parse(run.out);
    EXPECT_EQ(j["facet_count"], 5);
    for (const json& f : j["facets"])
        EXPECT_GE(f["corners"].size(), 3u);
}

TEST_F(Tool, ConvertRoundTripsExactly)
{
    std::string bin = in_dir("brilliant.bin"), text = in_dir("brilliant.txt"),
                bin2 = in_dir("again.bin");
    ASSERT_EQ(tool("convert " + EXAMPLES + "/round-brilliant.txt " + bin + " --to bin").status, 0);
    json from_text = info(EXAMPLES + "/round-brilliant.txt");
    json from_bin = info(bin);
    // A cut leaves the counter at the last tier; a restore one above the largest.
    EXPECT_EQ(from_text["tier_counter"], 7);
    EXPECT_EQ(from_bin["tier_counter"], 8);
    // The counter is the one field expected to differ, so it is taken out of both before the rest
    // is compared exactly, with no tolerance on the numbers.
    from_bin.erase("tier_counter");
    from_text.erase("tier_counter");
    EXPECT_TRUE(from_bin == from_text);  // every double printed to round-trip

    // Options may come first; the binary file is recognised by its content.
    ASSERT_EQ(tool("--to text convert " + bin + " " + text).status, 0);
    // The three header lines are 7 + 6 + 7 = 20 characters: gear, symmetry with mirror, and
    // refractive index.
    EXPECT_EQ(read_file(text).substr(0, 20), "g 64 0\ny 8 y\nI 1.54\n");
    ASSERT_EQ(tool("convert --from text " + text + " " + bin2 + " --to bin").status, 0);
    EXPECT_EQ(info(bin2)["facet_count"], 73);
}

TEST_F(Tool, ExitStatusAndMessages)
{
    std::string pyramid = FIXTURE_DIR + "/pyramid.txt";
    std::string bin = in_dir("pyramid.bin");
    ASSERT_EQ(tool("convert " + pyramid + " " + bin + " --to bin").status, 0);
    std::string whole = read_file(bin);
    // Keeps the first 40 bytes of a good binary file, so that reading runs out in the middle of
    // the data.
    write_file(in_dir("cut.bin"), whole.substr(0, 40));
    // Keeps the first 28 bytes and then gives a name length of 0x50 = 80 with 80 characters to
    // follow. The data is complete, so the refusal comes from the length limit of 79 and not from
    // a short read.
    write_file(in_dir("long-name.bin"), whole.substr(0, 28) + "\x50" + std::string(80, 'x'));
    // 3 GB of zeros that take no room: the format is told from the start.
    write_file(in_dir("sparse.bin"), "");
    // truncate() lengthens the empty file without writing its blocks. The LL is needed: 3 << 30 is
    // 3221225472, too large for a 32-bit int.
    ASSERT_EQ(truncate(in_dir("sparse.bin").c_str(), 3LL << 30), 0);

    struct Row {
        std::string arguments;
        int status;
        // An empty string here matches whatever was printed, so such a row checks the status, and
        // for failures the empty standard output, but not the message.
        std::string err;  // expected start of standard error
    } rows[] = {
        {"", 2, "usage: "},
        {"list", 2, "usage: "},
        {"list " + pyramid + " --indent x", 2, "orlith-tool: --indent takes a whole number"},
        {"list " + pyramid + " --indent 2.5", 2, "orlith-tool: --indent takes a whole number"},
        {"list " + pyramid + " --indent", 2, "orlith-tool: --indent takes a value\n"},
        {"info " + pyramid + " --sg 3", 2, "orlith-tool: --sg needs --width-mm with it"},
        {"info --from gdp3da " + pyramid, 1, "1: Not a GDP3DA file"},
        {"info", 2, "usage: "},
        {"info " + pyramid + " " + pyramid, 2, "usage: "},
        {"info " + pyramid + " --from", 2, "orlith-tool: --from takes bin|text|gdp3da"},
        {"info " + pyramid + " --from pdf", 2, "orlith-tool: --from takes"},
        {"info " + pyramid + " --frm text", 2, "orlith-tool: unknown option --frm"},
        // Only a list may be given again; any other option would lose a value.
        {"info " + pyramid + " --from text --from text", 2, "orlith-tool: --from is given twice\n"},
        {"list --indent 2 " + pyramid + " --indent 4", 2, "orlith-tool: --indent is given twice\n"},
        {"sheet --render " + pyramid + " " + in_dir("x.svg") + " --render", 2,
         "orlith-tool: --render is given twice\n"},
        {"info " + in_dir("missing.txt"), 2, "Cannot open " + in_dir("missing.txt")},
        {"info " + dir, 2, "Cannot open " + dir},
        // A device never ends: reading it would fill the memory.
        {"info /dev/zero", 2, "Cannot open /dev/zero"},
        {"info --from bin /dev/zero", 2, "Cannot open /dev/zero"},
        {"convert " + pyramid + " " + in_dir("x"), 2, "orlith-tool: convert needs --to"},
        {"convert " + pyramid + " " + in_dir("no/such/x") + " --to text", 2, "Cannot open"},
        {"convert " + pyramid + " " + in_dir("no/such/x") + " --to bin", 2, "Cannot open"},
        {"info " + in_dir("cut.bin"), 1, "fread() error in restore()"},
        {"info " + in_dir("long-name.bin"), 1, "80 > 79 characters"},
        {"info " + in_dir("sparse.bin"), 1, "Invalid facet plane in restore()"},
        {"info " + FIXTURE_DIR + "/nan.txt", 1, "Not a number: a 41 i 0 G nan"},
        {"info " + FIXTURE_DIR + "/symmetry-5000.txt", 1, "Out of range (0 to 360)\n"},
        {"info --from bin " + pyramid, 1, ""},
        {"info " + FIXTURE_DIR + "/skipped-lines.txt", 0, ""},
    };
    for (const Row& row : rows) {
        Result run = tool(row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments << "\n" << run.err;
        EXPECT_EQ(run.err.substr(0, row.err.size()), row.err) << row.arguments;
        // Scripts read the JSON or listing from standard output, so a failed run must not leave
        // part of it there.
        if (row.status != 0) {
            EXPECT_EQ(run.out, "") << row.arguments;
        }
    }
}

// Beyond these ranges the weight is infinite and the mesh's corners overflow
// a float or vanish.
TEST_F(Tool, WidthAndSpecificGravityOutOfRangeAreRefusedAndNothingIsWritten)
{
    const std::string pyramid = FIXTURE_DIR + "/pyramid.txt", out = in_dir("out");
    const std::string width = "orlith-tool: --width-mm must be between 0.01 and 1000\n";
    const std::string sg = "orlith-tool: --sg must be between 0.5 and 30\n";
    // The first command writes no file and the other three write to out or out.pdf, the two names
    // checked after each refusal.
    const std::string commands[] = {
        "info " + pyramid,
        "convert " + pyramid + " " + out + " --to stl",
        "convert " + pyramid + " " + out + " --to obj",
        "sheet " + pyramid + " " + out + ".pdf",
    };
    // The two accepted rows sit on the very ends of both ranges and must stay last: a sheet made
    // by one of them would still be there when a later refused row checks that out.pdf is absent.
    // 1e39 is past the largest float, about 3.4e38, and 1e-46 is below the smallest one above
    // zero; nan has to fail the range check as well, although it compares false with both limits.
    const struct {
        const char* options;
        std::string err;  // empty: accepted
    } rows[] = {
        {"--width-mm 1e39", width},      {"--width-mm 1e-46", width},
        {"--width-mm 0.0099", width},    {"--width-mm 1000.01", width},
        {"--width-mm nan", width},       {"--width-mm 1e308 --sg 3.5", width},
        {"--width-mm 6 --sg 0.49", sg},  {"--width-mm 6 --sg 30.5", sg},
        {"--width-mm 6 --sg -1", sg},    {"--width-mm 0.01 --sg 0.5", ""},
        {"--width-mm 1000 --sg 30", ""},
    };
    for (const std::string& command : commands) {
        const bool takes_sg = command.rfind("info", 0) == 0 || command.rfind("sheet", 0) == 0;
        for (const auto& row : rows) {
            const std::string arguments = command + " " + row.options;
            // convert does not take --sg and would refuse these rows with another message. That
            // leaves it without an accepted row, so it is tested here on refused widths alone.
            if (!takes_sg && std::string(row.options).find("--sg") != std::string::npos)
                continue;
            Result run = tool(arguments);
            if (row.err.empty()) {
                EXPECT_EQ(run.status, 0) << arguments << "\n" << run.err;
                continue;
            }
            EXPECT_EQ(run.status, 2) << arguments;
            EXPECT_EQ(run.err.substr(0, row.err.size()), row.err) << arguments;
            EXPECT_EQ(run.out, "") << arguments;
            // access() gives 0 for a file that exists, so any other value means that nothing was
            // created.
            EXPECT_NE(access(out.c_str(), F_OK), 0) << arguments;
            EXPECT_NE(access((out + ".pdf").c_str(), F_OK), 0) << arguments;
        }
        // Clears what the accepted rows wrote, so that the next command starts with neither file.
        // Removing a name that is not there just returns an error, which does not matter here.
        std::remove(out.c_str());
        std::remove((out + ".pdf").c_str());
    }
}

// The tool's own outputs are no designs: refused, and nothing is written.
TEST_F(Tool, FileThatIsNoDesignIsRefused)
{
    const std::string brilliant = EXAMPLES + "/round-brilliant.txt";
    ASSERT_EQ(tool("convert " + brilliant + " " + in_dir("out.obj") + " --to obj").status, 0);
    ASSERT_EQ(tool("convert " + brilliant + " " + in_dir("out.stl") + " --to stl").status, 0);
    write_file(in_dir("notes.txt"), "# only a comment\n\n");
    // The first two files are read as text, in which no design is found. The STL file is taken for
    // a binary project and gets as far as restore(), which rejects its first planes, hence the
    // different message.
    const struct {
        const char* file;
        std::string err;
    } rows[] = {
        {"out.obj", "Not a design file: " + in_dir("out.obj") + "\n"},
        {"notes.txt", "Not a design file: " + in_dir("notes.txt") + "\n"},
        {"out.stl", "Invalid facet plane in restore()\n"},
    };
    for (const auto& row : rows) {
        for (const std::string command : {"info ", "sheet ", "convert "}) {
            // info takes one file, while the other two need an output as well. That name is the
            // same in each round, so a file wrongly written by one command would go on failing the
            // check in the rounds after it.
            std::string arguments = command + in_dir(row.file);
            // Appended piece by piece: g++ 12 warns wrongly of " " + a temporary here.
            if (command != "info ")
                arguments.append(" ")
                    .append(in_dir("o.pdf"))
                    .append(command == "convert " ? " --to text" : "");
            Result run = tool(arguments);
            EXPECT_EQ(run.status, 1) << arguments;
            // The whole of standard error is compared, not just its start, so an extra warning or
            // a usage line after the message would fail.
            EXPECT_EQ(run.err, row.err) << arguments;
            EXPECT_EQ(run.out, "") << arguments;
            EXPECT_NE(access(in_dir("o.pdf").c_str(), F_OK), 0) << arguments;
        }
    }
}

TEST_F(Tool, FailedConvertLeavesTheOutputAsItWas)
{
    std::string out = in_dir("out.txt");
    // A known text in the output shows whether the failed conversion touched it: opening the file
    // for writing before the design was read would leave it empty.
    write_file(out, "precious");
    EXPECT_EQ(tool("convert " + FIXTURE_DIR + "/nan.txt " + out + " --to text").status, 1);
    // Every write to /dev/full fails for lack of space, so this run reads a good design and must
    // still notice that its output was lost. That is a file error, status 2, and not a fault of
    // the design.
    EXPECT_EQ(tool("convert " + FIXTURE_DIR + "/pyramid.txt /dev/full --to text").status, 2);
    EXPECT_EQ(read_file(out), "precious");

    std::string fresh = in_dir("fresh.bin");
    EXPECT_EQ(tool("convert " + FIXTURE_DIR + "/nan.txt " + fresh + " --to bin").status, 1);
    // The counterpart of the check above: where no file stood before, a failed conversion must not
    // create one.
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);
    // A plane whose coefficients overflow the corners.
    Result overflow =
        tool("convert " + FIXTURE_DIR + "/overflowing-plane.txt " + fresh + " --to bin");
    EXPECT_EQ(overflow.status, 1);
    EXPECT_EQ(overflow.err, "Can't make facet: through center\n");
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);
    // Counting the names catches a temporary file left behind under whatever name. Plain ls leaves
    // out names that start with a dot.
    EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 3").c_str()), 0)
        << "only out.txt, stdout and stderr";
}

// The examples a cutter opens: every facet keeps its polygon.
TEST_F(Tool, OutputsThatAreNoFileAreRefusedAndLinksFollowed)
{
    const std::string pyramid = FIXTURE_DIR + "/pyramid.txt";
    ASSERT_EQ(mkfifo(in_dir("fifo").c_str(), 0600), 0);  // would wait for a reader
    // Linux allows 255 bytes in one file name, so 256 cannot be opened whatever the directory.
    const std::string long_name = in_dir(std::string(256, 'n'));
    // Both formats are tried, so the text writer and the binary writer must give the same refusal.
    for (const std::string& to : {std::string("text"), std::string("bin")}) {
        for (const std::string& out : {in_dir("fifo"), long_name}) {
            Result run = tool("convert " + pyramid + " " + out + " --to " + to);
            EXPECT_EQ(run.status, 2) << out;
            EXPECT_EQ(run.err, "Cannot open " + out + "\n");
        }
    }
    // Control bytes in a name are shown, not sent to the terminal.
    Result escaped =
        tool("convert " + pyramid + " \"" + in_dir("no/\x1b[2J\t\x7f") + "\" --to bin");
    EXPECT_EQ(escaped.status, 2);
    // Escape, tab and delete come out as a backslash, an x and two hex digits, while the printable
    // "[2J" between them is left as it is. The directory "no" does not exist, which is what makes
    // the open fail and the name appear in the message.
    EXPECT_EQ(escaped.err, "Cannot open " + in_dir("no/\\x1b[2J\\x09\\x7f") + "\n");
    // A dangling link is followed as a live one is: the file is made where it points.
    ASSERT_EQ(symlink("made/by/link.txt", in_dir("link").c_str()), 0);
    // A relative link is resolved from the directory that holds the link, so its target lies in
    // made/by below the test's directory. symlink() does not mind that this is absent, but the
    // conversion needs it to be there.
    std::filesystem::create_directories(in_dir("made/by"));
    ASSERT_EQ(tool("convert " + pyramid + " " + in_dir("link") + " --to text").status, 0);
    // Writing to a temporary file and renaming it over the given name would replace the link by a
    // plain file; the link must survive and its target receive the text.
    EXPECT_TRUE(std::filesystem::is_symlink(in_dir("link")));
    EXPECT_EQ(read_file(in_dir("made/by/link.txt")).substr(0, 7), "g 64 0\n");
}

TEST_F(Tool, ExamplesOpenWithoutLoss)
{
    struct Row {
        const char* file;
        // The sloped count leaves out the vertical girdle: the round brilliant has 16 girdle
        // facets, and 73 - 16 = 57. The tier count is the number of the last tier cut, 7 for C3 in
        // the listing below.
        int facets, sloped, tiers;
    } rows[] = {
        {"round-brilliant.txt", 73, 57, 7},
        {"square-step.txt", 29, 25, 8},
    };
    for (const Row& row : rows) {
        Result run = tool("info " + EXAMPLES + "/" + row.file);
        ASSERT_EQ(run.status, 0) << row.file;
        EXPECT_EQ(run.err, "") << row.file;
        json j = json::parse(run.out);
        EXPECT_EQ(j["facet_count"], row.facets) << row.file;
        EXPECT_EQ(j["sloped_count"], row.sloped) << row.file;
        EXPECT_EQ(j["tier_counter"], row.tiers) << row.file;
        for (const json& f : j["facets"])
            EXPECT_GE(f["corners"].size(), 3u) << row.file << " tier " << f["tier"];
    }
}

// ---- listing, proportions and GDP3DA -----------------------------------------

TEST_F(Tool, ListWritesTheFileListing)
{
    std::string brilliant = EXAMPLES + "/round-brilliant.txt";
    Result run = tool("list " + brilliant);
    ASSERT_EQ(run.status, 0) << run.err;
    // The title line is 8 blanks, the path as it was given and a line end, hence the path's length
    // plus 9.
    EXPECT_EQ(run.out.substr(0, brilliant.size() + 9), "        " + brilliant + "\n");
    EXPECT_NE(run.out.find("\n        PAVILION\n\n        P1  41.00  64-8-16-24-32-40-48-56\n"),
              std::string::npos)
        << run.out;
    // Sixteen indexes do not fit on one line: the rest continue on the next, set in to the column
    // where the indexes begin.
    EXPECT_NE(run.out.find("                   42-46-50-54-58-62\n"), std::string::npos);
    // The output is meant for a file or a pipe, so no prompt to press a key may be mixed into it.
    EXPECT_EQ(run.out.find("any key"), std::string::npos);

    // The value starts with a minus sign and must still be read as the number for --indent, not as
    // another option. A negative value gives 14 line ends and then 30 blanks before the title, 44
    // characters in all, while the section headings keep their 8 blanks.
    Result tavrel = tool("list --indent -8 " + brilliant);
    ASSERT_EQ(tavrel.status, 0) << tavrel.err;
    EXPECT_EQ(tavrel.out.substr(0, 14 + 30), std::string(14, '\n') + std::string(30, ' '));
    EXPECT_NE(tavrel.out.find("\n        PAVILION\n"), std::string::npos);
}

// After the listing, each tier's number, which the listing leaves out.
TEST_F(Tool, ListNumbersEachTierAfterTheListing)
{
    Result run = tool("list " + EXAMPLES + "/round-brilliant.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    // Spans the last lines of the listing and the first rows of the table, so the blank lines
    // between the two are checked along with the numbers.
    EXPECT_NE(run.out.find("C3  41.94  2-6-10-14-18-22-26-30-34-38-\n"
                           "                   42-46-50-54-58-62\n\n"
                           "        TIER NUMBERS\n\n"
                           "          No.  name  angle  facets\n"
                           "            1  P1    41.00       8\n"
                           "            2  G     90.00      16\n"),
              std::string::npos)
        << run.out;
    // Nothing may follow the last tier. Its number, 7, agrees with the tier counter that info
    // gives for this design.
    EXPECT_TRUE(run.out.ends_with("            7  C3    41.94      16\n")) << run.out;
    // Two tiers of one name are told apart by their numbers.
    Result breaks = tool("list " + EXAMPLES + "/srb-highlight-breaks.txt");
    // Both tiers are called g and stand at 90 degrees; apart from the number, just the facet
    // count, 16 against 8, tells them apart.
    EXPECT_NE(breaks.out.find("            1  g     90.00      16\n"
                              "            2  g     90.00       8\n"),
              std::string::npos)
        << breaks.out;
}

// A square stone of half-width 1: girdle from z = -0.02 to 0.02, a 45 degree
// pyramid pavilion 1 deep, a 30 degree crown up to a table at z = 0.3.
TEST_F(Tool, InfoOfANameThatIsNoUtf8)
{
    write_file(in_dir("names.txt"), "y 4 y\na -45 i 0 Z -1 n P\x82\na 45 i 0 Z 1 n C\n");
    Result run = tool("info " + in_dir("names.txt"));
    ASSERT_EQ(run.status, 0) << run.err;
    // JSON text has to be UTF-8, so the stray byte is replaced by U+FFFD, which is EF BF BD in
    // UTF-8. The sheet shows a question mark in the same case.
    EXPECT_EQ(json::parse(run.out)["facets"][0]["name"], "P\xef\xbf\xbd");
}

TEST_F(Tool, NamesInUtf8ReadBackFromTheToolsOwnText)
{
    write_file(in_dir("u.txt"), "y 4 y\na -45 i 0 Z -1 n caf\xc3\xa9\na 45 i 0 Z 1\n");
    // The name makes two trips, into the binary file and back out to text, and neither may change
    // its bytes. Both inputs are recognised by their content, as no --from is given.
    ASSERT_EQ(tool("convert " + in_dir("u.txt") + " " + in_dir("u.orl") + " --to bin").status, 0);
    ASSERT_EQ(tool("convert " + in_dir("u.orl") + " " + in_dir("u2.txt") + " --to text").status, 0);
    json j = info(in_dir("u2.txt"));
    // Two tiers of four facets each: the accented name must not make the reader drop or split the
    // line it stands on.
    EXPECT_EQ(j["facet_count"], 8);
    EXPECT_EQ(j["facets"][0]["name"], "caf\xc3\xa9");
}

TEST_F(Tool, InfoHasTheListingsProportionsAndTheWeight)
{
    // The number after G acts as the facet's reach from the axis at z = 0. The pavilion at 45
    // degrees reaches 1.02 there, so it meets the girdle at 1 when z = -0.02 and comes to its
    // point at z = -1.02. The crown at 30 degrees reaches 1.03464, and 0.03464 * tan 30 = 0.02
    // gives the girdle's upper edge.
    const char* square = "g 64 0\ny 4 y\na 90 i 0 G 1\na -45 i 0 G 1.02\n";
    write_file(in_dir("square.txt"),
               std::string(square) + "a 30 i 0 G 1.0346410162\na 0 i 0 Z 0.3\n");
    write_file(in_dir("pavilion.txt"), square);
    Result run = tool("info " + in_dir("square.txt") + " --width-mm 6 --sg 3");
    ASSERT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    // The crown rises 0.28 from the girdle to the table at z = 0.3, which at 30 degrees draws it
    // in by 0.28 / 0.57735 = 0.48497, leaving 0.51503.
    double rt = 1 - 0.28 / std::tan(M_PI / 6);  // half-width of the table
    // Pavilion pyramid, girdle slab and crown frustum: 1.33333 + 0.16 + 0.66464 = 2.15797 cubic
    // units. The frustum takes the lower area 4, the upper area 4 rt^2 and their geometric mean 4
    // rt.
    double volume = 4 * 1.0 / 3 + 4 * 0.04 + 0.28 / 3 * 4 * (1 + rt * rt + rt);
    const std::pair<const char*, double> figures[] = {
        {"lw", 1},
        {"tw", rt},
        {"tl", rt},
        {"pw", 0.5},
        {"cw", 0.14},
        {"hw", 0.66},
        {"ph", 1 / 1.32},
        {"ch", 0.28 / 1.32},
        {"vol_w3", volume / 8},
        {"l", 2},
        {"w", 2},
        {"t", 2 * rt},
        {"p", 1},
        {"c", 0.28},
        {"h", 1.32},
        {"carats", volume * 27 * 3 / 200},  // 3 mm per unit, 3 g/cm^3, 200 mg a carat
        {"length_mm", 6},
        {"width_mm", 6},
        {"height_mm", 1.32 * 3},
    };
    for (const auto& [key, value] : figures) {
        // Stops at a null, since reading one as a double would throw and hide which key was at
        // fault.
        ASSERT_TRUE(j[key].is_number()) << key;
        EXPECT_NEAR(j[key].get<double>(), value, 1e-9) << key;
    }

    // With girdle and pavilion alone the stone is open at the top. The pavilion's depth over the
    // width is still known, but whatever needs a table, a crown or the full height is null and not
    // some number.
    json pavilion = info(in_dir("pavilion.txt"));
    EXPECT_NEAR(pavilion["pw"].get<double>(), 0.5, 1e-9);
    for (const char* key : {"tw", "tl", "cw", "hw", "ph", "ch", "t", "c", "h"})
        EXPECT_TRUE(pavilion[key].is_null()) << key;

    json brilliant = info(EXAMPLES + "/round-brilliant.txt");
    double w = brilliant["w"], p = brilliant["p"], c = brilliant["c"], h = brilliant["h"];
    // In this design the girdle takes 0.02 of the width, the part of the height that p and c leave
    // out.
    EXPECT_NEAR(brilliant["hw"].get<double>(), (p + c) / w + 0.02, 1e-12);
    EXPECT_NEAR(brilliant["ph"].get<double>(), p / h, 1e-12);
    EXPECT_NEAR(brilliant["ch"].get<double>(), c / h, 1e-12);
    // A figure that was not asked for is missing from the JSON altogether. A null, as for the
    // empty design at the end, means that it was asked for but cannot be worked out.
    EXPECT_TRUE(brilliant.find("carats") == brilliant.end());
    EXPECT_TRUE(brilliant.find("width_mm") == brilliant.end());

    // The width alone gives the sizes; the weight needs the specific gravity.
    json sized = json::parse(tool("info " + EXAMPLES + "/round-brilliant.txt --width-mm 6.5").out);
    EXPECT_NEAR(sized["width_mm"].get<double>(), 6.5, 1e-12);
    // One factor, 6.5 / w, turns design units into millimetres for length and height alike, so the
    // stone's shape is kept.
    EXPECT_NEAR(sized["length_mm"].get<double>(), 6.5 * brilliant["l"].get<double>() / w, 1e-9);
    EXPECT_NEAR(sized["height_mm"].get<double>(), 6.5 * h / w, 1e-9);
    EXPECT_TRUE(sized.find("carats") == sized.end());

    write_file(in_dir("empty.txt"), "g 96 0\n");
    json empty = json::parse(tool("info " + in_dir("empty.txt") + " --width-mm 6 --sg 3").out);
    for (const char* key :
         {"lw", "vol_w3", "l", "w", "carats", "length_mm", "width_mm", "height_mm"})
        EXPECT_TRUE(empty[key].is_null()) << key;
}

TEST_F(Tool, Gdp3daConvertKeepsTheProportions)
{
    std::string gdp = in_dir("brilliant.gdp"), back = in_dir("back.txt");
    ASSERT_EQ(tool("convert " + EXAMPLES + "/round-brilliant.txt " + gdp + " --to gdp3da").status,
              0);
    // The first number of the file is its facet count.
    EXPECT_EQ(read_file(gdp).substr(0, 6), "73,1,1");
    json from_text = info(EXAMPLES + "/round-brilliant.txt");
    json from_gdp = info(gdp);  // recognised by its first line
    EXPECT_EQ(from_gdp["facet_count"], 73);
    EXPECT_EQ(from_gdp["gear_teeth"], 64);
    // Ratios are compared because the import changes the scale: they do not depend on it, while w,
    // l and the corners do. The tolerance is wider than elsewhere because the file holds its
    // numbers as rounded decimals.
    for (const char* key : {"lw", "tw", "pw", "cw", "hw", "vol_w3"})
        EXPECT_NEAR(from_gdp[key].get<double>(), from_text[key].get<double>(), 1e-6) << key;
    EXPECT_NEAR(from_gdp["w"].get<double>(), 2, 1e-6);  // widest reach 1
    ASSERT_EQ(tool("convert " + gdp + " " + back + " --to text").status, 0);
    EXPECT_EQ(info(back)["facet_count"], 73);
}

// Each facet as its unit normal and its distance from the middle of the
// corners' box over the box's half-width: the same for a stone moved and
// scaled, as the GDP3DA import does.
std::vector<std::array<double, 4>> shape_planes(const json& design)
{
    // Starting the low ends high and the high ends low lets the first corner replace both, so the
    // box does not take in the origin by accident.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const json& f : design["facets"])
        for (const json& corner : f["corners"])
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], corner[k].get<double>());
                hi[k] = std::max(hi[k], corner[k].get<double>());
            }
    // Taken from x and y alone, the larger of the two, so height does not enter the scale.
    const double half = std::max(hi[0] - lo[0], hi[1] - lo[1]) / 2;
    std::vector<std::array<double, 4>> planes;
    for (const json& f : design["facets"]) {
        // With ax + by + cz = 1 the unit normal is (a, b, c) / r and the plane lies 1 / r from the
        // origin. Taking away the normal's product with the box's middle moves that distance to
        // the middle. The pyramid's base gives 0.5 - 0 = 0.5; with the stone raised by 0.25 the
        // base has c = -4, and 0.25 - (-1 * 0.25) is 0.5 again.
        double n[3] = {f["a"], f["b"], f["c"]};
        double r = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), distance = 1 / r;
        for (int k = 0; k < 3; k++)
            distance -= n[k] / r * (lo[k] + hi[k]) / 2;
        planes.push_back({n[0] / r, n[1] / r, n[2] / r, distance / half});
    }
    return planes;
}

TEST_F(Tool, EveryFormatPairKeepsEveryFacet)
{
    std::vector<std::string> designs;  // the calibration designs among them
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES))
        if (entry.path().extension() == ".txt")
            designs.push_back(entry.path().string());
    // Without a lower bound, an empty or wrong directory would let the test pass with no design
    // tried.
    ASSERT_GE(designs.size(), 5u);
    const char* formats[] = {"bin", "text", "gdp3da"};
    for (const std::string& design : designs) {
        const json original = info(design);
        const auto want = shape_planes(original);
        // Three formats on the way out and three on the way back make nine chains for each design,
        // among them each format converted to itself.
        for (const char* first : formats) {
            const std::string once = in_dir("once");
            ASSERT_EQ(tool("convert " + design + " " + once + " --to " + first).status, 0)
                << design;
            // The intermediate file has no extension and no --from is given, so each second step
            // also tests that the format is recognised from the content.
            for (const char* second : formats) {
                const std::string twice = in_dir("twice");
                Result run = tool("convert " + once + " " + twice + " --to " + second);
                ASSERT_EQ(run.status, 0) << design << " " << first << " " << second << run.err;
                // A GDP3DA file's digits may move the corners, and it says so.
                const std::string warning =
                    "GDP3DA keeps 8 significant digits: corners move by up to ";
                if (std::string(second) == "gdp3da" && !run.err.empty())
                    EXPECT_EQ(run.err.substr(0, warning.size()), warning) << run.err;
                else
                    EXPECT_EQ(run.err, "") << design << " " << first << " " << second;
                const json back = info(twice);
                ASSERT_EQ(back["facet_count"], original["facet_count"])
                    << design << " " << first << " " << second;
                // A copy that shrinks as facets are matched. Each match is erased so that two
                // facets of the original cannot both claim one facet of the result; with equal
                // counts, none is left over at the end.
                auto rest = shape_planes(back);
                for (const auto& p : want) {
                    // The order of the facets is not compared. The four numbers, a unit normal and
                    // a distance over the half-width, may each differ by 0.002, which leaves room
                    // for the rounding in a GDP3DA file.
                    auto match = std::find_if(rest.begin(), rest.end(),
                                              [&p](const std::array<double, 4>& q) {
                                                  for (int k = 0; k < 4; k++)
                                                      if (std::fabs(p[k] - q[k]) > 2e-3)
                                                          return false;
                                                  return true;
                                              });
                    // Must stop the test here, because erasing the end iterator below would be
                    // undefined.
                    ASSERT_NE(match, rest.end())
                        << design << " " << first << " " << second << ": " << p[0] << " " << p[1]
                        << " " << p[2] << " " << p[3];
                    rest.erase(match);
                }
            }
        }
    }
}

TEST_F(Tool, Gdp3daWarningsPassAndDamageIsRefused)
{
    // Five vertices, numbered from 0, follow the header: the origin, a point at 10 on each axis,
    // and (5,5,0). The head fills twelve rows, so a facet's vertex list starts on row 13, and the
    // numbers in front of the expected messages count from there.
    const std::string head = "1,1,4,0,0\n0,64\n0,0\n0,0,0,0,\"CCW\"\n\n0,0,0\n"
                             "10,0,0\n0,10,0\n0,0,10\n5,5,0\n0,0,0,0\n0\n";
    // In the second file the vertices 1, 4 and 2 come first, and (5,5,0) is halfway between
    // (10,0,0) and (0,10,0), so they fix no plane. The reader warns and still makes the facet. In
    // the third, vertex 9 is beyond the last, 4. Both messages carry the row of the closing 999:
    // 17 in the longer list, 16 in the other. The last file stops on row 14, before its list is
    // closed.
    struct Row {
        const char* name;
        std::string lists;
        int status;
        std::string err;
    } rows[] = {
        {"good.gdp", "1\n2\n3\n999\n-1\n", 0, ""},
        {"colinear.gdp", "1\n4\n2\n3\n999\n-1\n", 0, "17: Pts. co-linear on try 1\n"},
        {"range.gdp", "1\n2\n9\n999\n-1\n", 1, "16: Vertex number outside 0...4, facet ignored\n"},
        {"short.gdp", "1\n2\n", 1, "14: File ends early\n"},
    };
    for (const Row& row : rows) {
        write_file(in_dir(row.name), head + row.lists);
        Result run = tool("info " + in_dir(row.name));
        EXPECT_EQ(run.status, row.status) << row.name;
        EXPECT_EQ(run.err, row.err) << row.name;
    }
    // The GDP3DA writer has to notice a full device just as the text writer does.
    EXPECT_EQ(tool("convert " + in_dir("good.gdp") + " /dev/full --to gdp3da").status, 2);
}

}  // namespace

// Each command refuses an option it does not take, before it reads or writes
// anything, and still takes its own.
TEST_F(Tool, ACommandRefusesTheOptionsOfOthers)
{
    const std::string pyramid = FIXTURE_DIR + "/pyramid.txt";
    const std::string out = in_dir("out");
    struct Row {
        std::string command;  // with its files
        std::string option;   // with its value
        // Two kinds of row share the table: with a name the run must fail and name that option,
        // with nullptr the same kind of command must succeed, so a tool that refused everything
        // would not pass.
        const char* refused;  // the option named in the refusal; nullptr: taken
    } rows[] = {
        {"info " + pyramid, "--light cos", "--light"},
        {"info " + pyramid, "--indent 2", "--indent"},
        {"info " + pyramid, "--render", "--render"},
        {"list " + pyramid, "--plot " + in_dir("x.svg"), "--plot"},
        {"list " + pyramid, "--to text", "--to"},
        {"list " + pyramid, "--width-mm 5", "--width-mm"},
        {"convert " + pyramid + " " + out + " --to text", "--tilt 5", "--tilt"},
        {"convert " + pyramid + " " + out + " --to stl", "--sg 3.5", "--sg"},
        {"optics " + pyramid, "--light cos", "--light"},
        {"optics " + pyramid, "--title T", "--title"},
        {"render " + pyramid + " " + out + ".png", "--plot " + in_dir("x.svg"), "--plot"},
        {"render " + pyramid + " " + out + ".png", "--paper a4", "--paper"},
        {"sheet " + pyramid + " " + out + ".svg", "--ri 1.6", "--ri"},
        {"sheet " + pyramid + " " + out + ".svg", "--indent 2", "--indent"},
        {"info " + pyramid, "--width-mm 5 --sg 3", nullptr},
        {"list " + pyramid, "--indent 2", nullptr},
        {"convert " + pyramid + " " + out + " --to stl", "--width-mm 5", nullptr},
        {"optics " + pyramid, "--size 16 --tilt 0", nullptr},
        {"render " + pyramid + " " + out + ".png", "--size 16 --light cos", nullptr},
        {"sheet " + pyramid + " " + out + ".svg", "--title T --paper letter", nullptr},
    };
    for (const Row& row : rows) {
        // Options stand before or after the files.
        for (const std::string& line :
             {row.command + " " + row.option, row.option + " " + row.command}) {
            Result run = tool(line);
            if (!row.refused) {
                EXPECT_EQ(run.status, 0) << line << "\n" << run.err;
                continue;
            }
            // The command is the first word of the row, even on the lines where the option is put
            // in front of it.
            const std::string command = row.command.substr(0, row.command.find(' '));
            EXPECT_EQ(run.status, 2) << line;
            EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "orlith-tool " + command + ": " +
                                                                 row.refused +
                                                                 " is not an option of " + command)
                << line;
            // The usage must start right after the first line end, and must be that of the command
            // given, not the general one.
            EXPECT_EQ(run.err.find("usage: orlith-tool " + command + " "), run.err.find('\n') + 1)
                << line;
            EXPECT_EQ(run.out, "") << line;
            // An accepted option would have made one of these files, so their absence shows that
            // the refusal came before the work.
            EXPECT_FALSE(std::filesystem::exists(out)) << line;
            EXPECT_FALSE(std::filesystem::exists(in_dir("x.svg"))) << line;
        }
        // The taken rows at the end do write files. They are deleted after each row, so that a
        // refused row added below them would still start with nothing there.
        std::filesystem::remove(out + ".png");
        std::filesystem::remove(out + ".svg");
        std::filesystem::remove(out);
    }
}

// A command's own refusals give its usage line alone, as help gives it.
TEST_F(Tool, ConvertRefusalsGiveTheConvertLine)
{
    const std::string pyramid = FIXTURE_DIR + "/pyramid.txt", out = in_dir("out");
    // Taken from the tool itself, so the test holds when the wording of the usage changes. The
    // check after it makes sure there is a usage line to compare with.
    const std::string convert_usage = tool("help convert").out;
    ASSERT_EQ(convert_usage.find("usage: orlith-tool convert "), 0u);
    // convert does take --width-mm, so the second row passes the general check on options and is
    // refused because of the format chosen with --to. The message therefore differs from that for
    // an option the command does not know.
    struct Row {
        std::string arguments;
        std::string message;
    } rows[] = {
        {"convert " + pyramid + " " + out, "orlith-tool: convert needs --to\n"},
        {"convert " + pyramid + " " + out + " --to text --width-mm 5",
         "orlith-tool convert: --width-mm is an option of --to stl|obj only\n"},
    };
    for (const Row& row : rows) {
        Result run = tool(row.arguments);
        EXPECT_EQ(run.status, 2) << row.arguments;
        EXPECT_EQ(run.err, row.message + convert_usage) << row.arguments;
        EXPECT_FALSE(std::filesystem::exists(out)) << row.arguments;
    }
}

// help COMMAND explains each option; the default it gives is what the
// command does without the option.
TEST_F(Tool, HelpGivesEachOptionsMeaningAndDefault)
{
    const std::string pyramid = FIXTURE_DIR + "/pyramid.txt";
    const std::string classic = std::string(ORLITH_SOURCE_DIR) + "/examples/srb-classic.txt";
    // The optimise run is given few evaluations and a small size to keep it short. These stand in
    // the command itself, so they apply with and without the defaults.
    struct Row {
        std::string command;               // a run without the options
        std::vector<std::string> options;  // each given its default
    } rows[] = {
        {"list " + pyramid, {"--indent"}},
        {"optics " + pyramid, {"--tilt", "--pavilion", "--bounces", "--size"}},
        {"optimise " + classic + " " + in_dir("best.txt") + " --evaluations 2 --size 16",
         {"--range", "--merit", "--tilt", "--starts", "--seed"}},
    };
    // The JSON but the seconds, which differ from run to run.
    auto output = [this](const std::string& arguments) {
        Result run = tool(arguments);
        EXPECT_EQ(run.status, 0) << arguments << "\n" << run.err;
        // list prints plain text, which is compared as it stands; output that starts with a brace
        // is parsed so that the running time can be taken out.
        if (run.out.empty() || run.out[0] != '{')
            return run.out;
        nlohmann::json j = nlohmann::json::parse(run.out);
        j.erase("seconds");
        return j.dump();
    };
    for (const Row& row : rows) {
        const std::string name = row.command.substr(0, row.command.find(' '));
        const std::string help = tool("help " + name).out;
        std::string given;
        for (const std::string& option : row.options) {
            // The line end and two blanks in front find the option's own entry and not a mention
            // in the usage line; the blank behind keeps a longer option with the same beginning
            // from matching.
            const size_t line = help.find("\n  " + option + " ");
            ASSERT_NE(line, std::string::npos) << name << " " << option;
            const std::string text = help.substr(line + 1, help.find('\n', line + 1) - line - 1);
            const size_t from = text.rfind("(default: ");
            ASSERT_NE(from, std::string::npos) << text;
            // Two blanks, the option and one more blank take up its length plus 3, so a default
            // that followed directly would start there and fail.
            EXPECT_GT(from, option.size() + 4) << text;  // a meaning before it
            // Skips the 10 characters of "(default: " and drops the closing bracket: for a text
            // ending in "(default: 8)" the length is 12 - 11 = 1, leaving "8". The pieces add up
            // to one string of options.
            given += " " + option + " " + text.substr(from + 10, text.size() - from - 11);
        }
        // The defaults are given together in one run, and its output must equal that of the bare
        // command. A help text that names a wrong default shows here if the value changes the
        // result.
        EXPECT_EQ(output(row.command + given), output(row.command)) << given;
    }
}

TEST_F(Tool, HelpGoesToStandardOutput)
{
    struct Row {
        std::string arguments;
        int status;
        std::string out;  // expected start of standard output
        // Help that was asked for goes to standard output with status 0. A wrong request gives
        // status 2, with its message and the usage on standard error.
        std::string err;  // expected start of standard error
    } rows[] = {
        {"--help", 0, "usage: orlith-tool info FILE", ""},
        {"help", 0, "usage: orlith-tool info FILE", ""},
        {"help sheet", 0, "usage: orlith-tool sheet FILE OUT.pdf", ""},
        {"list --help", 0, "usage: orlith-tool list FILE", ""},
        {"--help render", 0, "usage: orlith-tool render FILE OUT.png", ""},
        {"help recolour", 2, "", "orlith-tool: unknown command recolour\nusage: "},
        {"help list info", 2, "", "orlith-tool: help takes one command at most\nusage: "},
        {"recolour x", 2, "", "orlith-tool: unknown command recolour\nusage: "},
    };
    for (const Row& row : rows) {
        Result run = tool(row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments;
        EXPECT_EQ(run.out.substr(0, row.out.size()), row.out) << row.arguments;
        EXPECT_EQ(run.err.substr(0, row.err.size()), row.err) << row.arguments;
    }
    // The whole usage names every command once, and what each exit status means.
    const std::string usage = tool("--help").out;
    // The blank after the name makes it match as a whole word, as it stands in a usage line.
    for (const char* command : {"info", "convert", "list", "optics", "render", "sheet", "help"})
        EXPECT_NE(usage.find("orlith-tool " + std::string(command) + " "), std::string::npos)
            << command;
    for (const char* status : {"0 done", "1 the reader refused", "not closed", "2 usage"})
        EXPECT_NE(usage.find(status), std::string::npos) << status;
    // A command's help is its line alone.
    EXPECT_EQ(tool("help list").out.find("orlith-tool info"), std::string::npos);
}
