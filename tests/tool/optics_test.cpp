// orlith-tool optics and render as a user runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <png.h>

#include <nlohmann/json.hpp>

#include "tests/support/tool_run.h"

using json = nlohmann::json;

namespace {

// Checks the optical figures, rendered pictures and tilt plots of the tool, along with the options
// and files it must refuse. Successful figure runs mostly go through figures(), which parses
// standard output, and refusals through expect_refused(), which wants a status, the start of a
// message and no output. Pictures are decoded with libpng and SVG plots are searched as text.
// Expected values come from relations between figures, from published proportions or from a second
// run, seldom from fixed results. Where an output file already exists, a refusal must leave its
// content alone.
const std::string FIXTURE_DIR = FIXTURES;
const std::string BRILLIANT = std::string(ORLITH_SOURCE_DIR) + "/examples/round-brilliant.txt";

// A picture read back: 8-bit RGB.
struct Picture {
    // Both stay 0 when the file could not be read, which is what the callers test for.
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int row, int column) const
    {
        // Rows follow each other without padding, 3 bytes a pixel: with a width of 100, row 2 and
        // column 5 begin at byte 615. The caller keeps row and column within the picture.
        return &rgb[(size_t(row) * width + column) * 3];
    }
};

Picture read_png(const std::string& path)
{
    Picture picture;
    png_image image{};
    // libpng's simplified interface requires the version to be set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    // Tests the format of the file itself. It has to come before the next line, since libpng would
    // also turn a grey file into RGB on request.
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, PNG_FORMAT_FLAG_COLOR);
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    // The size is filled in after the pixels have been decoded, so a damaged file still gives a
    // width of 0.
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        picture.width = image.width;
        picture.height = image.height;
    }
    return picture;
}

class OpticsTool : public Tool {
protected:
    // A successful run must also leave standard error empty. After a failure the result is a null
    // value, as there may be no JSON to parse.
    json figures(const std::string& arguments)
    {
        Result run = tool("optics " + arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run.status == 0 ? json::parse(run.out) : json();
    }

    // Runs a command that is to fail with status and a message beginning with err.
    void expect_refused(const std::string& arguments, int status, const std::string& err)
    {
        // Comparing the beginning of the message lets a row give just the part that matters, such
        // as the option's name. Standard output must be empty: a refusal comes before any figures.
        Result run = tool(arguments);
        EXPECT_EQ(run.status, status) << arguments;
        EXPECT_EQ(run.err.substr(0, err.size()), err) << arguments;
        EXPECT_EQ(run.out, "") << arguments;
    }
};

TEST_F(OpticsTool, FiguresWithTheirSettings)
{
    // With no options but the size, this pins the defaults. One tilt alone gives no mean.
    json j = figures(BRILLIANT + " --size 64");
    EXPECT_EQ(j["ri"], 1.54);  // the design's
    EXPECT_EQ(j["head_deg"], 0);
    EXPECT_EQ(j["pavilion"], "dark");
    EXPECT_EQ(j["bounces"], 20);
    EXPECT_EQ(j["size"], 64);
    ASSERT_EQ(j["tilts"].size(), 1u);
    EXPECT_FALSE(j.contains("mean"));
    json frame = j["tilts"][0];
    EXPECT_EQ(frame["tilt"], 0);
    for (const char* key : {"iso", "cos", "windowing"}) {
        EXPECT_GT(frame[key].get<double>(), 0) << key;
        EXPECT_LT(frame[key].get<double>(), 100) << key;
    }
    EXPECT_EQ(frame["head_shadow"], 0);
    // A cosine sky is darker than a uniform one.
    EXPECT_LT(frame["cos"].get<double>(), frame["iso"].get<double>());
    const json& aset = frame["aset"];
    // The colour bands split up the iso figure and leak is the rest to 100: an iso of 80 means
    // that the three add up to 80 and leak is 20. The tolerance covers rounding alone.
    EXPECT_NEAR(aset["red"].get<double>() + aset["green"].get<double>() +
                    aset["blue"].get<double>(),
                frame["iso"].get<double>(), 1e-9);
    EXPECT_NEAR(aset["leak"].get<double>(), 100 - frame["iso"].get<double>(), 1e-9);

    // Here the options come before the file, and each of them must reappear in the settings.
    j = figures("--ri 2.42 --head 10 --pavilion lit --bounces 5 --size 32 " + BRILLIANT);
    EXPECT_EQ(j["ri"], 2.42);
    EXPECT_EQ(j["head_deg"], 10);
    EXPECT_EQ(j["pavilion"], "lit");
    EXPECT_EQ(j["bounces"], 5);
    EXPECT_GT(j["tilts"][0]["head_shadow"].get<double>(), 0);
    // Lit from below, the stone returns more.
    EXPECT_GT(figures("--pavilion lit --size 32 " + BRILLIANT)["tilts"][0]["iso"].get<double>(),
              figures("--pavilion dark --size 32 " + BRILLIANT)["tilts"][0]["iso"].get<double>());
}

TEST_F(OpticsTool, SeveralTiltsGiveTheirMean)
{
    // The head angle keeps head_shadow from being 0 throughout, which would make its mean prove
    // nothing.
    json j = figures(BRILLIANT + " --size 32 --head 10 --tilt 0,10,25");
    ASSERT_EQ(j["tilts"].size(), 3u);
    const json& mean = j["mean"];
    EXPECT_FALSE(mean.contains("tilt"));
    for (const char* key : {"iso", "cos", "windowing", "head_shadow", "see_through"}) {
        // The mean is the plain average of the three frames, without weights for the tilt.
        double sum = 0;
        for (const json& frame : j["tilts"])
            sum += frame[key].get<double>();
        EXPECT_NEAR(mean[key].get<double>(), sum / 3, 1e-9) << key;
    }
    // The nested aset figures are averaged in the same way.
    for (const char* key : {"red", "green", "blue", "leak"}) {
        double sum = 0;
        for (const json& frame : j["tilts"])
            sum += frame["aset"][key].get<double>();
        EXPECT_NEAR(mean["aset"][key].get<double>(), sum / 3, 1e-9) << key;
    }
}

TEST_F(OpticsTool, TheCalibrationExamplesHaveTheirPublishedProportions)
{
    // T/W, P/W and C/W are read from the text of the list command and may differ by 0.005 from the
    // published values.
    const struct {
        const char* file;
        double tw, pw, cw;
    } rows[] = {{"srb-classic.txt", 0.516, 0.466, 0.218},
                {"srb-highlight-breaks.txt", 0.508, 0.450, 0.154},
                {"four-way-stop.txt", 0.210, 0.438, 0.250}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        Result run = tool("list " + std::string(ORLITH_SOURCE_DIR) + "/examples/" + row.file);
        ASSERT_EQ(run.status, 0) << run.err;
        const struct {
            const char* label;
            double published;
        } ratios[] = {{"T/W", row.tw}, {"P/W", row.pw}, {"C/W", row.cw}};
        for (const auto& ratio : ratios) {
            const std::string label = std::string(ratio.label) + " = ";
            size_t at = run.out.find(label);
            ASSERT_NE(at, std::string::npos) << ratio.label;
            // stod reads the number right after the label and stops at the first character that
            // does not belong to it.
            EXPECT_NEAR(std::stod(run.out.substr(at + label.size())), ratio.published, 0.005)
                << ratio.label;
        }
    }
}

TEST_F(OpticsTool, TiltSeries)
{
    // A series is a list with commas or start:end:step. The end is included when a step lands on
    // it; 0:1:0.3 stops at 0.9, since 1.2 would be past 1. The last row has the outermost whole
    // angles; 89.5 and -90 are refused further down.
    const struct {
        const char* tilt;
        std::vector<double> tilts;
    } rows[] = {
        {"-10,0,25", {-10, 0, 25}},
        {"0:30:10", {0, 10, 20, 30}},
        {"0:1:0.3", {0, 0.3, 0.6, 0.9}},
        {"0:0.9:0.3", {0, 0.3, 0.6, 0.9}},  // the end within rounding
        {"5:5:1", {5}},
        {"-89,89", {-89, 89}},
    };
    for (const auto& row : rows) {
        json j = figures(BRILLIANT + " --size 16 --tilt " + row.tilt);
        // The sizes must agree before the tilts are compared one by one.
        ASSERT_EQ(j["tilts"].size(), row.tilts.size()) << row.tilt;
        for (size_t i = 0; i < row.tilts.size(); i++)
            EXPECT_NEAR(j["tilts"][i]["tilt"].get<double>(), row.tilts[i], 1e-12) << row.tilt;
    }
}

TEST_F(OpticsTool, EveryFormatIsEvaluated)
{
    std::string bin = in_dir("rb.bin"), gdp = in_dir("rb.gdp");
    ASSERT_EQ(tool("convert " + BRILLIANT + " " + bin + " --to bin").status, 0);
    ASSERT_EQ(tool("convert " + BRILLIANT + " " + gdp + " --to gdp3da").status, 0);
    double iso = figures(BRILLIANT + " --size 64")["tilts"][0]["iso"];
    // Without --ri the figure is exactly the same, so the binary form has to keep the planes and
    // the R.I. unrounded.
    EXPECT_EQ(figures(bin + " --size 64")["tilts"][0]["iso"], iso);
    // GDP3DA has no R.I. of its own and rounds the planes: same stone, same light.
    EXPECT_NEAR(figures(gdp + " --ri 1.54 --size 64")["tilts"][0]["iso"].get<double>(), iso, 0.5);
}

TEST_F(OpticsTool, BadValuesAreRefused)
{
    // Two damaged inputs: a design with a pavilion and girdle but no crown, and 40 bytes that are
    // no binary design.
    std::ofstream(in_dir("pavilion.txt")) << "a -41 i 0 G 1\na 90 i 0 G 1\n";
    std::ofstream(in_dir("damaged.bin")) << std::string(40, '\x01');
    const std::string not_closed = "Stone is not closed: optics needs a crown and a pavilion\n";
    // The rows are tried on a good design, so the option is what gets refused. -89:89:1e-9 is well
    // formed but would mean some 178 thousand million tilts.
    struct Row {
        std::string arguments;
        int status;
        std::string err;  // the start of standard error
    } rows[] = {
        {"--size 15", 2, "orlith-tool: --size takes a whole number from 16 to 4096"},
        {"--size 4097", 2, "orlith-tool: --size"},
        {"--size 20.5", 2, "orlith-tool: --size"},
        {"--bounces 0", 2, "orlith-tool: --bounces takes a whole number from 1 to 1000"},
        {"--bounces 1001", 2, "orlith-tool: --bounces"},
        {"--ri 0.99", 2, "orlith-tool: --ri takes a number from 1 to 10"},
        {"--ri 10.01", 2, "orlith-tool: --ri"},
        {"--ri nan", 2, "orlith-tool: --ri"},
        {"--head -1", 2, "orlith-tool: --head takes degrees from 0 to 90"},
        {"--pavilion open", 2, "orlith-tool: --pavilion takes dark|lit\nusage: orlith-tool"},
        {"--pavilion", 2, "orlith-tool: --pavilion takes dark|lit"},
        {"--tilt 89.5", 2, "orlith-tool: --tilt takes"},
        {"--tilt -90", 2, "orlith-tool: --tilt"},
        {"--tilt 0,,5", 2, "orlith-tool: --tilt"},
        {"--tilt 0:10:0", 2, "orlith-tool: --tilt"},
        {"--tilt 0:10:-1", 2, "orlith-tool: --tilt"},
        {"--tilt 10:0:5", 2, "orlith-tool: --tilt"},
        {"--tilt 0:10", 2, "orlith-tool: --tilt"},
        {"--tilt -89:89:1e-9", 2, "orlith-tool: --tilt"},
        {"--tilt x", 2, "orlith-tool: --tilt"},
    };
    for (const Row& row : rows)
        expect_refused("optics " + BRILLIANT + " " + row.arguments, row.status, row.err);
    // Status 1 is for a file that opens but holds no usable stone, 2 for one that cannot be
    // opened.
    const struct {
        std::string file;
        int status;
        std::string err;
    } files[] = {
        {in_dir("pavilion.txt"), 1, not_closed},
        {in_dir("damaged.bin"), 1, "fread() error in restore()\n"},
        {FIXTURE_DIR + "/nan.txt", 1, "Not a number: a 41 i 0 G nan\n"},
        {in_dir("missing.txt"), 2, "Cannot open " + in_dir("missing.txt") + "\n"},
    };
    for (const auto& row : files) {
        // Both commands must refuse with the same message; render is also given an output name.
        // The loop variable is a std::string so that + and == work on text and not on pointers.
        for (const std::string command : {"optics ", "render "}) {
            std::string out = in_dir("out.png");
            expect_refused(command + row.file + (command == "render " ? " " + out : ""), row.status,
                           row.err);
            // access gives 0 for a file that exists, so any other result means that nothing was
            // created.
            EXPECT_NE(access(out.c_str(), F_OK), 0) << "no picture from " << row.file;
        }
    }
}

TEST_F(OpticsTool, RenderIsTheStoneOnBlack)
{
    std::string out = in_dir("rb.png");
    for (const std::string light : {"iso", "aset"}) {
        SCOPED_TRACE(light);
        Result run = tool("render " + BRILLIANT + " " + out + " --size 100 --light " + light);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        Picture picture = read_png(out);
        ASSERT_EQ(picture.width, 100);
        ASSERT_EQ(picture.height, 100);
        // The stone reaches no farther than its farthest corner, 1 / 2.2 of the side.
        int lit = 0, coloured = 0;
        for (int row = 0; row < 100; row++) {
            for (int column = 0; column < 100; column++) {
                const uint8_t* p = picture.at(row, column);
                // Distance from the centre of the pixel to the centre of the picture, hence the
                // halves. The limit is about 45.5 pixels here, while a pixel in the corner is 70
                // away.
                double r = std::hypot(row + 0.5 - 50, column + 0.5 - 50);
                if (r > 100 / 2.2) {
                    // ASSERT ends the test at the first stray pixel instead of reporting
                    // thousands.
                    ASSERT_EQ(p[0] + p[1] + p[2], 0) << row << ", " << column;
                }
                lit += p[0] + p[1] + p[2] > 0;
                coloured += p[0] != p[1] || p[1] != p[2];
            }
        }
        // A disc of the limiting radius has about 6490 pixels, so somewhat under half of it must
        // be lit.
        EXPECT_GT(lit, 3000);
        // Grey without dispersion; the bands in their colours.
        if (light == "iso")
            EXPECT_EQ(coloured, 0);
        else
            EXPECT_GT(coloured, 3000);
    }
}

TEST_F(OpticsTool, RenderTakesItsOwnOptions)
{
    std::string out = in_dir("rb.png");
    ASSERT_EQ(tool("render " + BRILLIANT + " " + out +
                   " --size 64 --dispersion 0.044 --ri 2.42 --light cos --tilt 5")
                  .status,
              0);
    Picture picture = read_png(out);
    ASSERT_EQ(picture.width, 64);
    int coloured = 0;
    // Comparing red with blue is enough to find colour: grey pixels have equal channels.
    for (size_t i = 0; i < picture.rgb.size(); i += 3)
        coloured += picture.rgb[i] != picture.rgb[i + 2];
    EXPECT_GT(coloured, 0);
    // For random light the test asks just for a readable picture of the right size, not for its
    // content.
    ASSERT_EQ(tool("render " + BRILLIANT + " " + out + " --size 64 --light random").status, 0);
    EXPECT_EQ(read_png(out).width, 64);

    // An existing output file must survive a refusal, so the options have to be checked before the
    // file is opened for writing.
    std::ofstream(in_dir("keep.png")) << "kept";
    const struct {
        std::string arguments;
        int status;
        std::string err;
    } rows[] = {
        {"--tilt 0,10", 2, "orlith-tool: render's --tilt takes one angle"},
        {"--light sun", 2, "orlith-tool: --light takes iso|cos|random|aset"},
        {"--dispersion -0.01", 2, "orlith-tool: --dispersion takes a number from 0 to 1"},
        {"--dispersion 1 --ri 1.1", 2,
         "orlith-tool: --dispersion is too large for the R.I.: red light would have an index below "
         "1"},
        {"--size 5000", 2, "orlith-tool: --size"},
    };
    for (const auto& row : rows) {
        expect_refused("render " + BRILLIANT + " " + in_dir("keep.png") + " " + row.arguments,
                       row.status, row.err);
        EXPECT_EQ(read_file(in_dir("keep.png")), "kept") << row.arguments;
    }
    // The last extension decides: keep.PNG.svg is refused in spite of the PNG in its middle.
    for (const char* name : {"keep.jpg", "keep.PNG.svg", "keep"}) {
        std::ofstream(in_dir(name)) << "kept";
        expect_refused("render " + BRILLIANT + " " + in_dir(name), 2,
                       "orlith-tool: render writes OUT.png\n");
        EXPECT_EQ(read_file(in_dir(name)), "kept") << name;
    }
    expect_refused("render " + BRILLIANT + " " + in_dir("no/such/x.png") + " --size 16", 2,
                   "Cannot open " + in_dir("no/such/x.png") + "\n");
    // /dev/full opens normally but fails on writing, and the link gives it a name that ends in
    // .png. This reaches the write error, where the case above stops at opening.
    ASSERT_EQ(symlink("/dev/full", in_dir("full.png").c_str()), 0);
    expect_refused("render " + BRILLIANT + " " + in_dir("full.png") + " --size 16", 2,
                   "Error writing " + in_dir("full.png") + "\n");
}

// The point counts of the SVG's polylines: stroked, unfilled paths of one
// open run of straight segments, as cairo writes them ("M x y L x y ...").
std::vector<int> polyline_points(const std::string& svg)
{
    std::vector<int> counts;
    for (size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) {
        // The element's text up to its closing bracket, so attributes of the next element are not
        // searched.
        const std::string element = svg.substr(at, svg.find('>', at) - at);
        // The leading space keeps an attribute such as id=" from matching.
        const size_t d = element.find(" d=\"");
        if (element.find("fill:none") == std::string::npos || d == std::string::npos)
            continue;
        // Skips the four characters of the attribute's opening and stops before the closing quote.
        const std::string path = element.substr(d + 4, element.find('"', d + 4) - d - 4);
        // "M 0 0 L 1 1 L 2 2" has one move and two lines, so it counts as 3 points. Any other
        // letter, as in a curve or a closed outline, rules the path out.
        int moves = 0, lines = 0, others = 0;
        for (char c : path)
            moves += c == 'M', lines += c == 'L',
                others += std::isalpha(static_cast<unsigned char>(c)) && c != 'M' && c != 'L';
        if (moves == 1 && others == 0)
            counts.push_back(lines + 1);
    }
    return counts;
}

TEST_F(OpticsTool, PlotsIsoAndCosAgainstTilt)
{
    const std::string svg = in_dir("plot.svg"), png = in_dir("plot.png");
    Result run = tool("optics " + BRILLIANT + " --size 32 --tilt 0:30:5 --plot " + svg);
    ASSERT_EQ(run.status, 0) << run.err;
    // 0:30:5 gives seven tilts, 0 to 30, and each of the two curves must have a point for each.
    EXPECT_EQ(json::parse(run.out)["tilts"].size(), 7u);  // the figures are printed as well
    // Needs xmllint on the machine; it checks that the SVG is well-formed XML.
    EXPECT_EQ(std::system(("xmllint --noout " + svg).c_str()), 0);
    EXPECT_EQ(polyline_points(read_file(svg)), (std::vector<int>{7, 7}));

    ASSERT_EQ(tool("optics " + BRILLIANT + " --size 32 --tilt 0,10 --plot " + png).status, 0);
    const Picture picture = read_png(png);
    ASSERT_GT(picture.width, 0);
    // Counts dark channels, not pixels: a black pixel adds 3, so about 334 of them pass the limit.
    int inked = 0;
    for (uint8_t channel : picture.rgb)
        inked += channel < 128;
    EXPECT_GT(inked, 1000);

    // Stands in for an earlier plot; the two failing runs below that name it must not touch it,
    // which is checked at the end.
    std::ofstream(in_dir("keep.svg")) << "kept";
    expect_refused("optics " + BRILLIANT + " --plot " + in_dir("plot.pdf"), 2,
                   "orlith-tool: --plot writes OUT.svg or OUT.png");
    // The figures are printed before the plot is written, which then fails.
    run = tool("optics " + BRILLIANT + " --size 16 --plot " + in_dir("no/such/plot.svg"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Cannot open " + in_dir("no/such/plot.svg") + "\n");
    expect_refused("optics " + in_dir("missing.txt") + " --plot " + in_dir("keep.svg"), 2,
                   "Cannot open");
    // Standard output that cannot be written: the figures fail, and the plot with them.
    const std::string full = std::string(ORLITH_TOOL) + " optics " + BRILLIANT +
                             " --size 16 --plot " + in_dir("keep.svg") + " >/dev/full 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(full.c_str())), 2);
    EXPECT_EQ(read_file(in_dir("keep.svg")), "kept");
    // The extension refused above must not have left a file either.
    EXPECT_FALSE(std::ifstream(in_dir("plot.pdf")).good());
}

}  // namespace
