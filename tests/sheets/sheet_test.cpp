// The design sheet: where its parts sit, what the picture shows there, and
// the same bytes every time.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "files/files.h"
#include "listing/listing.h"
#include "sheets/sheets.h"
#include "tests/support/designs.h"

namespace {

// Checks the design sheet on three levels: the boxes that sheet_layout returns, the pixels of a
// rendered PNG and the words of a rendered PDF. sheet_of and render_sheet turn a stone into bytes;
// Picture decodes PNG bytes and pdf_words runs pdftotext over PDF bytes. Both report in page
// points measured from the top left, so their results compare directly with the layout's boxes
// through inside and overlap. Tests that render first ask sheet_font_found and skip when the font
// is missing.
bool inside(const Box& inner, const Box& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

bool overlap(const Box& a, const Box& b)
{
    // Strict comparisons let boxes share an edge: with widths of 10, x = 0 and x = 10 do not
    // overlap, because 10 < 10 is false.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

TEST(SheetLayout, FourEqualViewsAndTheTextOnThePage)
{
    for (const char* name : {"a4", "letter"}) {
        const Paper& paper = *find_paper(name);
        const SheetLayout s = sheet_layout(paper);
        const Box page = {0, 0, paper.width, paper.height};
        const Box parts[] = {s.title,    s.views[0], s.views[1], s.views[2],
                             s.views[3], s.header,   s.tiers};
        for (size_t i = 0; i < std::size(parts); i++) {
            EXPECT_TRUE(inside(parts[i], page)) << name << " part " << i;
            EXPECT_GT(parts[i].height, 20) << name << " part " << i;
            // Stopping at j < i compares each pair once and no part with itself, so seven parts
            // give 21 pairs.
            for (size_t j = 0; j < i; j++)
                EXPECT_FALSE(overlap(parts[i], parts[j])) << name << " parts " << j << " and " << i;
        }
        for (int view = 0; view < 4; view++) {
            EXPECT_DOUBLE_EQ(s.views[view].width, s.views[0].width) << name;
            // The height is held against the width of the first view, so this proves the views
            // square as well as equal.
            EXPECT_DOUBLE_EQ(s.views[view].height, s.views[0].width) << name;
        }
        // As in the window: TOP over END on the left, SIDE over BOTTOM on the right.
        EXPECT_LT(s.views[VIEW_TOP].x, s.views[VIEW_SIDE].x);
        EXPECT_EQ(s.views[VIEW_TOP].x, s.views[VIEW_END].x);
        // y grows down the page, so the upper view has the smaller y.
        EXPECT_LT(s.views[VIEW_TOP].y, s.views[VIEW_END].y);
        EXPECT_EQ(s.views[VIEW_SIDE].y, s.views[VIEW_TOP].y);
        EXPECT_EQ(s.views[VIEW_BOTTOM].x, s.views[VIEW_SIDE].x);
    }
    // An unknown paper name gives a null pointer. The other tests dereference the result unchecked
    // because they ask only for "a4" and "letter".
    EXPECT_EQ(find_paper("a5"), nullptr);
}

// A picture of the sheet read back from its PNG bytes.
struct Picture {
    cairo_surface_t* surface;
    int width, height;
    explicit Picture(const std::string& png)
    {
        // The reader only refers to the PNG string. Cairo reads the whole stream before the create
        // call returns, so the string need not outlive the constructor and a temporary will do.
        struct Reader {
            const std::string& bytes;
            size_t at;
        } reader = {png, 0};
        surface = cairo_image_surface_create_from_png_stream(
            [](void* closure, unsigned char* data, unsigned int length) {
                Reader& r = *static_cast<Reader*>(closure);
                // A request for more bytes than are left is an error, not a short read, so a
                // truncated PNG fails to decode instead of yielding stale data.
                if (r.at + length > r.bytes.size())
                    return CAIRO_STATUS_READ_ERROR;
                std::memcpy(data, r.bytes.data() + r.at, length);
                r.at += length;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader);
        width = cairo_image_surface_get_width(surface);
        height = cairo_image_surface_get_height(surface);
    }
    ~Picture() { cairo_surface_destroy(surface); }

    // The darkest grey (0 black .. 255 white) within the box, in points.
    int darkest(const Box& box) const
    {
        const double k = PNG_DPI / 72;
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // White is the starting value, so a box that covers no pixel also reports 255.
        int dark = 255;
        // Box edges are cut down to whole pixels and clamped to the image. The far edge is
        // exclusive, so a box reaching past the page reads no memory outside the surface.
        for (int y = std::max(0, int(box.y * k));
             y < std::min(height, int((box.y + box.height) * k)); y++)
            for (int x = std::max(0, int(box.x * k));
                 x < std::min(width, int((box.x + box.width) * k)); x++) {
                uint32_t pixel;
                // Rows are a stride apart, which may be more than four bytes per pixel. Copying
                // into a 32-bit integer puts green in bits 8 to 15 whatever the byte order of the
                // machine.
                std::memcpy(&pixel, data + y * stride + 4 * x, 4);
                // On grey pixels the three channels are equal, so green alone gives the level; a
                // coloured pixel is judged by its green part only.
                dark = std::min(dark, int((pixel >> 8) & 0xff));  // green
            }
        return dark;
    }
};

std::string sheet_of(const Stone& stone, SheetFormat format, const char* paper = "a4")
{
    SheetOptions options;
    options.title = "brilliant";
    options.paper = find_paper(paper);
    options.width_mm = 6.5;
    options.sg = 3.52;
    std::string bytes;
    // An ASSERT macro needs a function that returns void, so a failure here is recorded and the
    // bytes are still returned to the caller.
    EXPECT_EQ(render_sheet(stone, options, format, bytes), SHEET_DONE);
    return bytes;
}

TEST(SheetPicture, DarkLinesOnWhiteWhereTheViewsAre)
{
    if (!sheet_font_found())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    Stone stone;
    designs::round_brilliant(stone);
    for (const char* paper : {"a4", "letter"}) {
        const Picture picture(sheet_of(stone, SHEET_PNG, paper));
        const Paper& size = *find_paper(paper);
        EXPECT_EQ(picture.width, std::lround(size.width * 150 / 72));
        // For A4, 841.89 points * 150 / 72 is 1753.9, which rounds to 1754 pixels.
        EXPECT_EQ(picture.height, std::lround(size.height * 150 / 72));
        const SheetLayout s = sheet_layout(size);
        for (int view = 0; view < 4; view++) {
            // The stone fills the middle of every view; the frame is drawn.
            const Box& v = s.views[view];
            EXPECT_LT(picture.darkest({v.x + v.width * 0.3, v.y + v.height * 0.3, v.width * 0.4,
                                       v.height * 0.4}),
                      100)
                << paper << " view " << view;
            // The probe is two points wide and straddles the left edge of the view, so it finds
            // the frame line on whichever side of v.x its pixels fall.
            EXPECT_LT(picture.darkest({v.x - 1, v.y + v.height / 2, 2, 1}), 100)
                << paper << " view " << view;
        }
        EXPECT_LT(picture.darkest(s.header), 100) << paper;
        EXPECT_LT(picture.darkest(s.tiers), 100) << paper;
        // White round the page's content.
        EXPECT_EQ(picture.darkest({0, 0, size.width, 30}), 255) << paper;
        // Exactly 255 is demanded, so a single tinted pixel within 30 points of the page edge
        // fails.
        EXPECT_EQ(picture.darkest({0, size.height - 30, size.width, 30}), 255) << paper;
        EXPECT_EQ(picture.darkest({0, 0, 30, size.height}), 255) << paper;
    }
}

TEST(SheetPicture, ALongTableShrinksIntoItsBox)
{
    if (!sheet_font_found())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    // 120 tiers of one facet each, crown and pavilion round the stone.
    Stone stone;
    stone.symmetry = 1;
    stone.mirror = 0;
    // Odd tiers take crown angles from 35 to 39 and even tiers pavilion angles from -40 to -44:
    // tier 2 gives -42, tier 3 gives 38. The third argument climbs evenly from 0 to 63.47, which
    // spreads the cuts round the stone.
    for (int tier = 0; tier < 120; tier++)
        designs::cut_through(stone, tier % 2 ? 35 + tier % 5 : -(40 + tier % 5), tier * 64.0 / 120,
                             1, 0);
    purge_cut_off(stone);
    // If too few tiers survived, the table would fit without shrinking and the checks below would
    // prove nothing.
    ASSERT_GT(listed_tiers(stone).size(), 100u);
    const Picture picture(sheet_of(stone, SHEET_PNG));
    const SheetLayout s = sheet_layout(*find_paper("a4"));
    const Box& t = s.tiers;
    EXPECT_LT(picture.darkest(t), 100);
    // The strip starts one point below the table's box and ends at the bottom of the A4 page,
    // 841.89 points down, so rows spilling out of the box would darken it.
    EXPECT_EQ(picture.darkest({t.x, t.y + t.height + 1, t.width, 841.89 - t.y - t.height - 1}),
              255);
}

// The words of a PDF with their boxes, as pdftotext -bbox finds them.
std::vector<std::pair<std::string, Box>> pdf_words(const std::string& pdf)
{
    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/orlith-sheet-XXXXXX";
    const int fd = mkstemp(path);
    std::FILE* out = fdopen(fd, "wb");
    std::fwrite(pdf.data(), 1, pdf.size(), out);
    // Closing flushes the buffered bytes and also closes fd, which the stream took over. It has to
    // happen before pdftotext opens the file.
    std::fclose(out);
    std::vector<std::pair<std::string, Box>> words;
    std::FILE* in = popen(("pdftotext -bbox " + std::string(path) + " - 2>/dev/null").c_str(), "r");
    char line[512], text[256];
    double x0, y0, x1, y1;
    // Lines that do not fill all five fields are passed over. If pdftotext is not installed the
    // shell prints nothing to the pipe and the list stays empty, which is why callers check its
    // size.
    while (in && std::fgets(line, sizeof line, in))
        if (std::sscanf(line, " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%255[^<]",
                        &x0, &y0, &x1, &y1, text) == 5)
            words.push_back({text, {x0, y0, x1 - x0, y1 - y0}});
    if (in)
        pclose(in);
    // pclose has waited for pdftotext to finish, so the file is no longer being read.
    std::remove(path);
    return words;
}

TEST(SheetFiles, NoWordCrossesAViewsFrame)
{
    if (!sheet_font_found())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    Stone stone;
    designs::round_brilliant(stone);
    SheetOptions options;
    options.title = "brilliant";
    options.paper = find_paper("a4");
    const int size = 16;
    for (bool face_up : {false, true}) {
        // The grey pixels, 16 * 16 * 3 = 768 bytes, are supplied both times; only the size of 0 or
        // 16 differs. The layout below gets the same flag so that its boxes match the rendered
        // sheet.
        options.face_up = {std::vector<uint8_t>(size * size * 3, 128), face_up ? size : 0, 54.2,
                           42.5};
        std::string bytes;
        ASSERT_EQ(render_sheet(stone, options, SHEET_PDF, bytes), SHEET_DONE);
        const auto words = pdf_words(bytes);
        // With no words the loops below would pass without testing anything.
        ASSERT_GT(words.size(), 50u) << "pdftotext -bbox read no words";
        const SheetLayout s = sheet_layout(*options.paper, face_up);
        // A word may lie wholly in a view or wholly out of it. One from x = 95 to 105 on a frame
        // ending at 100 overlaps without being inside, and fails.
        for (const auto& [word, box] : words)
            for (const Box& view : s.views)
                EXPECT_TRUE(inside(box, view) || !overlap(box, view))
                    << word << (face_up ? " with" : " without") << " the face-up picture";
    }
}

TEST(SheetFiles, TheSameDesignGivesTheSameBytes)
{
    if (!sheet_font_found())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    Stone stone;
    designs::round_brilliant(stone);
    // The SVG's numbering runs on within one process; the tool's tests make
    // it twice, each in a process of its own.
    for (SheetFormat format : {SHEET_PDF, SHEET_PNG}) {
        const std::string first = sheet_of(stone, format);
        EXPECT_GT(first.size(), 1000u) << format;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both binary files in full.
        EXPECT_TRUE(first == sheet_of(stone, format)) << format;
    }
    EXPECT_EQ(sheet_of(stone, SHEET_PDF).substr(0, 5), "%PDF-");
    // An XML declaration may come before the root element, so the tag is searched for instead of
    // expected at the start.
    EXPECT_NE(sheet_of(stone, SHEET_SVG).find("<svg"), std::string::npos);
}

TEST(SheetPicture, TheFaceUpPictureBesideTheViewsTheRightWayUp)
{
    if (!sheet_font_found())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const Paper& paper = *find_paper("a4");
    const SheetLayout s = sheet_layout(paper, true);
    const Box page = {0, 0, paper.width, paper.height};
    const Box parts[] = {s.title,    s.views[0], s.views[1], s.views[2],
                         s.views[3], s.header,   s.tiers};
    EXPECT_TRUE(inside(s.face_up, page));
    for (const Box& part : parts)
        EXPECT_FALSE(overlap(s.face_up, part));
    EXPECT_GT(s.face_up.x, s.views[VIEW_SIDE].x);
    EXPECT_DOUBLE_EQ(s.face_up.width, s.views[0].width);

    // White over black.
    Stone stone;
    designs::round_brilliant(stone);
    SheetOptions options;
    options.title = "brilliant";
    options.paper = &paper;
    const int size = 64;
    options.face_up = {std::vector<uint8_t>(size * size * 3 / 2, 255), size, 54.2, 42.5};
    // The first 6144 bytes are 255 and resizing to 12288 appends zeros, so the upper 32 rows are
    // white and the lower 32 black. A picture drawn upside down would swap the two bands probed
    // below.
    options.face_up.rgb.resize(size * size * 3, 0);
    std::string bytes;
    ASSERT_EQ(render_sheet(stone, options, SHEET_PNG, bytes), SHEET_DONE);
    const Picture picture(bytes);
    const Box& f = s.face_up;
    // The picture is a square as wide as its box and sits at the top of it; the height left over
    // holds the figures.
    const double side = f.width;
    EXPECT_EQ(picture.darkest({f.x + side * 0.1, f.y + side * 0.2, side * 0.5, side * 0.2}), 255);
    // The bands run from 20 to 40 and from 60 to 80 percent of the side, clear of the middle,
    // where scaling may blend white into black.
    EXPECT_LT(picture.darkest({f.x + side * 0.1, f.y + side * 0.6, side * 0.5, side * 0.2}), 10);
    EXPECT_LT(picture.darkest({f.x, f.y + side + 2, side, 12}), 100);  // the figures
    EXPECT_EQ(picture.darkest({f.x, f.y + side + 20, side, f.height - side - 20}), 255);
}

// The dimension labels of a sheet: each letter with its figure and "mm", as
// one box, and the view it stands in.
struct Label {
    std::string letter;
    Box box;
    int view;
};

std::vector<Label> dimension_labels(const std::vector<std::pair<std::string, Box>>& words,
                                    const SheetLayout& s)
{
    std::vector<Label> labels;
    // Adding 2 to i, not subtracting it from the unsigned size, keeps the loop from running on a
    // list of fewer than three words.
    for (size_t i = 0; i + 2 < words.size(); i++) {
        const auto& [letter, a] = words[i];
        const Box& c = words[i + 2].second;
        // The length test must come first: for an empty word letter[0] is the terminating zero,
        // which strchr would find at the end of its string.
        if (letter.size() != 1 || !std::strchr("LWTPCH", letter[0]) || words[i + 2].first != "mm")
            continue;
        // The box spans the letter and the "mm", and so the figure between them. Taking minima and
        // maxima works whichever of the two stands further left or higher.
        const double x0 = std::min(a.x, c.x), y0 = std::min(a.y, c.y);
        const Box box = {x0, y0, std::max(a.x + a.width, c.x + c.width) - x0,
                         std::max(a.y + a.height, c.y + c.height) - y0};
        // Matching words outside the views, such as those in the header or table, are dropped
        // here.
        for (int view = 0; view < 4; view++)
            if (inside(box, s.views[view]))
                labels.push_back({letter, box, view});
    }
    return labels;
}

// Equal sides keep L along the length of SIDE and W across END, and no label
// stands on a corner of the stone (the culet point below W).
TEST(SheetFiles, DimensionLabelsKeepTheirPlaceAndClearOfTheStone)
{
    if (!sheet_font_found())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    // Deep mains put the culet close to the line below it.
    auto deep_brilliant = [](Stone& deep) {
        designs::cut_through(deep, -48, 0, 1, -0.02, "Main");
        designs::cut_through(deep, 90, 0, 1, 0, "Girdle");
        designs::cut_through(deep, 90, 4, 1, 0);
        designs::cut_through(deep, 34.5, 0, 1, 0.02, "Bezel");
        designs::cut_through(deep, 0, 0, 0, 0.4, "Table");
    };
    // The first two names select stones built in code; the rest are paths of example projects to
    // be read from disk.
    std::vector<std::string> names = {"brilliant", "deep brilliant"};
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ORLITH_SOURCE_DIR) + "/examples"))
        names.push_back(entry.path().string());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Stone stone;
        if (name == "brilliant") {
            designs::round_brilliant(stone);
        } else if (name == "deep brilliant") {
            deep_brilliant(stone);
        } else {
            std::FILE* in = std::fopen(name.c_str(), "r");
            ASSERT_TRUE(in);
            read_text_project(stone, in);
            std::fclose(in);
        }
        const SheetLayout s = sheet_layout(*find_paper("a4"));
        const std::vector<Label> labels =
            dimension_labels(pdf_words(sheet_of(stone, SHEET_PDF)), s);
        // Without labels the checks in the loop would pass unseen.
        ASSERT_GE(labels.size(), 4u);
        for (const Label& label : labels) {
            const Extents e = stone_extents(stone);
            // Only a stone whose x and y extents agree within 1e-6 has its L and W tied to fixed
            // views; others skip that check but not the corner test.
            const bool equal_sides = std::fabs((e.max_y - e.min_y) - (e.max_x - e.min_x)) < 1e-6;
            if (equal_sides && (label.letter == "L" || label.letter == "W")) {
                EXPECT_EQ(label.view, label.letter == "L" ? VIEW_SIDE : VIEW_END);
            }
            const ViewLayout& l = VIEW_LAYOUTS[label.view];
            const Box& frame = s.views[label.view];
            // The scale is in points per unit of the stone: a frame 200 points wide showing 2.5
            // units would give 80. It serves both axes.
            const double scale = frame.width / (l.wu1 - l.wu0), margin = 1;
            for (const Facet* f = stone.first; f; f = f->next) {
                for (const Vec3& v : corners(*f)) {
                    const ViewPoint at = view_point(label.view, v.x, v.y, v.z);
                    // This repeats the sheet's mapping from view coordinates to the page: a corner
                    // at wu0 falls on the frame's left edge, one at wv0 on its top edge.
                    const double x = frame.x + (at.h - l.wu0) * scale,
                                 y = frame.y + (at.v - l.wv0) * scale;
                    const Box& b = label.box;
                    // The label's box is widened by one point on each side and no corner may fall
                    // strictly within it. Corners of facets facing away from the view count too.
                    EXPECT_FALSE(x > b.x - margin && x < b.x + b.width + margin &&
                                 y > b.y - margin && y < b.y + b.height + margin)
                        << label.letter << " covers the corner at " << x << ", " << y;
                }
            }
        }
    }
}

}  // namespace
