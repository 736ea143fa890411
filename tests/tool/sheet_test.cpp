// orlith-tool sheet: the files as a reader, a browser and a printer get them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tool_run.h"

namespace {

// Runs the tool's sheet command on example designs and judges the files it writes through other
// programs: pdfinfo and pdftotext for the PDF, xmllint for the SVG, and the image header for the
// PNG. Expected values come from the tool's own list and info commands where it has them, so sheet
// and listing are held to the same figures. The tests work in a directory reached through
// in_dir(), and the helper that captures a program's output leaves its capture file there too,
// which the test on refused runs has to count. Text is compared with its blanks collapsed, because
// page layout breaks lines differently from the listing.
const std::string FIXTURE_DIR = FIXTURES;
const std::string EXAMPLES = std::string(ORLITH_SOURCE_DIR) + "/examples";
const char* const EXAMPLE_FILES[] = {"round-brilliant.txt", "square-step.txt"};

// Runs of blanks and line ends made one blank.
std::string collapsed(const std::string& text)
{
    // Stream extraction skips blanks at both ends, so a line of blanks alone gives an empty
    // string; the listing loop below uses that to pass over empty lines.
    std::istringstream words(text);
    std::string word, out;
    while (words >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// The PNG's width and height from its IHDR chunk.
std::pair<int, int> png_size(const std::string& png)
{
    // PNG stores its numbers with the highest byte first. The cast to unsigned char comes before
    // the shift because a plain char may be signed: in 1240, stored as 00 00 04 D8, the D8 would
    // otherwise turn negative and spoil the whole sum instead of giving 1024 + 216.
    auto u32 = [&](size_t at) {
        return static_cast<unsigned char>(png[at]) << 24 |
               static_cast<unsigned char>(png[at + 1]) << 16 |
               static_cast<unsigned char>(png[at + 2]) << 8 |
               static_cast<unsigned char>(png[at + 3]);
    };
    // The last byte read is at offset 23, so a shorter file is turned away before the lambda
    // indexes into it. The pair of zeros then fails the comparison in the test.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return {0, 0};
    // IHDR is the first chunk: 8 bytes of signature, 4 of length and 4 of type put the width at 16
    // and the height at 20.
    return {u32(16), u32(20)};
}

class Sheet : public Tool {
protected:
    // The output of a command run in the test's directory.
    std::string output_of(const std::string& command)
    {
        const std::string out = in_dir("command.out");
        // A program that is absent or fails gives a non-zero status and is reported with its
        // command line. The check does not stop the test, so the caller still gets whatever
        // reached the file.
        EXPECT_EQ(std::system((command + " >" + out + " 2>/dev/null").c_str()), 0) << command;
        return read_file(out);
    }
};

TEST_F(Sheet, PdfHoldsTheListingsFiguresAndTiersOnOnePage)
{
    for (const char* example : EXAMPLE_FILES) {
        const std::string design = EXAMPLES + "/" + example, pdf = in_dir("sheet.pdf");
        Result run = tool("sheet " + design + " " + pdf);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The blank after the 1 matters: without it "Pages: 10" would match as well.
        EXPECT_NE(collapsed(output_of("pdfinfo " + pdf)).find(" Pages: 1 "), std::string::npos);
        const std::string text = collapsed(output_of("pdftotext " + pdf + " -"));
        // A reverse search from position 0 can match at the start of the text and nowhere else.
        EXPECT_EQ(text.rfind(example, 0), 0u) << "the title first: " << text.substr(0, 40);
        // Every line of the listing but its title: the header, the
        // proportions, the sections and each tier's angle and indexes; not
        // the tool's table of tier numbers after it.
        std::istringstream listing(tool("list " + design).out);
        std::string line;
        // Drops the listing's title, which is the path as it was given, while the sheet shows the
        // file name alone.
        std::getline(listing, line);
        while (std::getline(listing, line) && collapsed(line) != "TIER NUMBERS") {
            if (collapsed(line).empty())
                continue;
            EXPECT_NE(text.find(collapsed(line)), std::string::npos)
                << example << ": " << collapsed(line);
        }
    }
}

TEST_F(Sheet, SvgParsesAndPngIsThePageAt150Dpi)
{
    for (const char* example : EXAMPLE_FILES) {
        const std::string design = EXAMPLES + "/" + example;
        ASSERT_EQ(tool("sheet " + design + " " + in_dir("sheet.svg")).status, 0);
        EXPECT_EQ(std::system(("xmllint --noout " + in_dir("sheet.svg")).c_str()), 0) << example;
        ASSERT_EQ(tool("sheet " + design + " " + in_dir("a4.png")).status, 0);
        // A4 is 210 x 297 mm: 210 / 25.4 * 150 = 1240.2 and 297 / 25.4 * 150 = 1753.9, rounded to
        // whole pixels. Letter, 8.5 x 11 inches, gives 1275 x 1650 exactly.
        EXPECT_EQ(png_size(read_file(in_dir("a4.png"))), std::make_pair(1240, 1754)) << example;
        ASSERT_EQ(tool("sheet --paper letter " + design + " " + in_dir("letter.png")).status, 0);
        EXPECT_EQ(png_size(read_file(in_dir("letter.png"))), std::make_pair(1275, 1650)) << example;
    }
}

TEST_F(Sheet, MadeTwiceItIsTheSameFile)
{
    const std::string design = EXAMPLES + "/round-brilliant.txt";
    for (const char* format : {"pdf", "svg", "png"}) {
        // Two different names, so an output name, a time or a random identifier written into the
        // file would show up as a difference.
        const std::string first = in_dir(std::string("first.") + format);
        const std::string second = in_dir(std::string("second.") + format);
        ASSERT_EQ(tool("sheet " + design + " " + first + " --width-mm 6.5 --sg 3.52").status, 0);
        ASSERT_EQ(tool("sheet " + design + " " + second + " --width-mm 6.5 --sg 3.52").status, 0);
        // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
        EXPECT_TRUE(read_file(first) == read_file(second)) << format;
    }
}

TEST_F(Sheet, TitleSizeAndWeight)
{
    const std::string design = EXAMPLES + "/round-brilliant.txt", pdf = in_dir("sheet.pdf");
    const nlohmann::json j = info(design + " --width-mm 6.5 --sg 3.52");
    // Millimetres per design unit: info gives l and w in the design's own units, so a w of 2 would
    // make each unit 3.25 mm.
    const double mm = 6.5 / j["w"].get<double>();
    char weight[64], length[64];
    std::snprintf(weight, sizeof weight, "Weight = %.2f ct (SG 3.52)", j["carats"].get<double>());
    std::snprintf(length, sizeof length, "L = %.2f mm W = 6.50 mm", j["l"].get<double>() * mm);

    ASSERT_EQ(tool("sheet " + design + " " + pdf +
                   " --title 'Brilliant for Anna' --width-mm 6.5 --sg 3.52")
                  .status,
              0);
    std::string text = collapsed(output_of("pdftotext " + pdf + " -"));
    EXPECT_EQ(text.rfind("Brilliant for Anna", 0), 0u);
    EXPECT_NE(text.find(length), std::string::npos) << text;
    EXPECT_NE(text.find(weight), std::string::npos) << text;

    // Writes over the same PDF without --sg: the sizes need the width alone, but a weight cannot
    // be had without the specific gravity.
    ASSERT_EQ(tool("sheet " + design + " " + pdf + " --width-mm 6.5").status, 0);
    text = collapsed(output_of("pdftotext " + pdf + " -"));
    EXPECT_NE(text.find(length), std::string::npos);
    EXPECT_EQ(text.find("Weight"), std::string::npos);
    // No --paper was given, so this also pins the default: 210 / 25.4 * 72 = 595.276 points by
    // 841.89.
    EXPECT_NE(output_of("pdfinfo " + pdf).find("595.276 x 841.89 pts (A4)"), std::string::npos);
}

TEST_F(Sheet, NamesThatAreNoUtf8ShowAsQuestionMarks)
{
    // A name in an old PC code page, and a title in UTF-8.
    write_file(in_dir("names.txt"), "y 4 y\na -45 i 0 Z -1 n P\x82\na 45 i 0 Z 1 n \xff\xfe"
                                    "C\n");
    const std::string pdf = in_dir("names.pdf");
    Result run = tool("sheet --from text " + in_dir("names.txt") + " " + pdf +
                      " --title 'Brillant f\xc3\xbcr Anna'");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = collapsed(output_of("pdftotext " + pdf + " -"));
    EXPECT_EQ(text.rfind("Brillant f\xc3\xbcr Anna", 0), 0u) << text;
    // One stray byte becomes one question mark, so the two before the C give two. Fourfold
    // symmetry on 64 teeth steps the index by 16, and index 0 is written as 64.
    EXPECT_NE(text.find("P? 45.00 64-16-32-48"), std::string::npos) << text;
    EXPECT_NE(text.find("??C 45.00 64-16-32-48"), std::string::npos) << text;

    // The title from a file name that is no UTF-8, in the text and the PDF's title.
    write_file(in_dir("P\x82.txt"), read_file(in_dir("names.txt")));
    // Without --title the heading falls back to the file name. The quotes carry the raw byte
    // through the shell as part of one argument.
    run = tool("sheet --from text '" + in_dir("P\x82.txt") + "' " + pdf);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(collapsed(output_of("pdftotext " + pdf + " -")).rfind("P?.txt", 0), 0u);
    EXPECT_NE(output_of("pdfinfo " + pdf).find("P?.txt"), std::string::npos);
}

TEST_F(Sheet, RefusalsLeaveTheOutputAsItWas)
{
    const std::string design = EXAMPLES + "/square-step.txt", kept = in_dir("kept.pdf");
    ASSERT_EQ(tool("sheet " + design + " " + kept).status, 0);
    // The bytes of a good sheet, taken before the refused runs, many of which name this same file
    // as their output.
    const std::string before = read_file(kept);
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    // Status 2 goes with bad options and files that cannot be opened, status 1 with a design the
    // reader turns down. The --sg 3.5 row has a value within range and fails for want of a width.
    const Case cases[] = {
        {design + " " + in_dir("sheet.jpg"), 2, "OUT.pdf, OUT.svg or OUT.png"},
        {design + " " + in_dir("sheet"), 2, "OUT.pdf, OUT.svg or OUT.png"},
        {design + " " + kept + " --paper a5", 2, "--paper takes a4|letter"},
        {design + " " + kept + " --width-mm 0", 2, "--width-mm must be between 0.01 and 1000"},
        {design + " " + kept + " --width-mm x6", 2, "--width-mm must be between 0.01 and 1000"},
        {design + " " + kept + " --sg 3.5", 2, "--sg needs --width-mm with it"},
        {design + " " + kept + " --width-mm 6 --sg -1", 2, "--sg must be between 0.5 and 30"},
        {FIXTURE_DIR + "/nan.txt " + kept, 1, "Not a number"},
        {in_dir("missing.txt") + " " + kept, 2, "Cannot open"},
        {design + " " + in_dir("no/such/sheet.pdf"), 2, "Cannot open"},
    };
    for (const Case& c : cases) {
        Result run = tool("sheet " + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_TRUE(read_file(kept) == before) << c.arguments;
    }
    // The shell creates command.out before ls starts, so it is in the list. A sheet.jpg, a bare
    // "sheet" or a visible temporary file left by a refused run would add a name and fail here.
    EXPECT_EQ(output_of("ls " + dir), "command.out\nkept.pdf\nstderr\nstdout\n");
}

TEST_F(Sheet, AnotherFontIsRefused)
{
    // A configuration that lists no font directories, so the lookup finds no fonts whatever the
    // machine has installed.
    write_file(in_dir("fonts.conf"), "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    setenv("FONTCONFIG_FILE", in_dir("fonts.conf").c_str(), 1);
    Result run = tool("sheet " + EXAMPLES + "/square-step.txt " + in_dir("sheet.png"));
    // The tool inherits the variable from this process, and so would the runs of later tests,
    // hence it is cleared before the checks.
    unsetenv("FONTCONFIG_FILE");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Font DejaVu Sans not found\n");
    EXPECT_EQ(read_file(in_dir("sheet.png")), "");
}

TEST_F(Sheet, RenderPutsTheFaceUpPictureOnIt)
{
    const std::string design = EXAMPLES + "/round-brilliant.txt", svg = in_dir("sheet.svg");
    ASSERT_EQ(tool("sheet " + design + " " + svg).status, 0);
    // The plain sheet must have no image, or finding one after --render would prove nothing.
    EXPECT_EQ(read_file(svg).find("<image"), std::string::npos);
    Result run = tool("sheet " + design + " " + svg + " --render");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::system(("xmllint --noout " + svg).c_str()), 0);
    EXPECT_NE(read_file(svg).find("<image"), std::string::npos);

    // A stone the optics refuse gets no sheet with --render, and says why.
    write_file(in_dir("pavilion.txt"), "a -41 i 0 G 1\na 90 i 0 G 1\n");
    run = tool("sheet " + in_dir("pavilion.txt") + " " + in_dir("pavilion.svg") + " --render");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Stone is not closed: optics needs a crown and a pavilion\n");
    EXPECT_FALSE(std::ifstream(in_dir("pavilion.svg")).good());
}

}  // namespace
