/*
 * Puts stones through the GDP3DA writer and reader and checks what comes out at either end.
 * Designs built in memory go to a temporary file whose text is compared line by line, or is read
 * into a second stone and compared facet by facet. Hand-made texts drive the reader alone, down to
 * its result, the facets it kept and the messages it sent through the stone's hook. Since import
 * rescales the stone, comparisons after a round trip first convert the original's corners and
 * planes to the file's origin and scale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/files.h"
#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/designs.h"
#include "tests/support/inspect.h"

namespace {

using inspect::corners_of;
using inspect::lines_of;

// Takes the stone by non-const reference because the writer does; several tests therefore check
// afterwards that the export left it unchanged.
std::string exported(Stone& stone)
{
    std::FILE* f = std::tmpfile();
    write_gdp3da(stone, f);
    std::string text;
    std::rewind(f);
    // The character is held in an int so that EOF stays distinct from every byte value.
    for (int ch; (ch = std::getc(f)) != EOF;)
        text.push_back(static_cast<char>(ch));
    std::fclose(f);
    return text;
}

// Reads text into stone; returns the result and collects the messages.
int imported(Stone& stone, const std::string& text, std::vector<std::string>* messages = nullptr)
{
    // The hook keeps the pointer after this function returns, so the vector must outlive any later
    // call that reports through this stone. Without a vector the stone's own hook stays in place.
    if (messages)
        stone.hooks.show_message = [messages](const char* m) { messages->emplace_back(m); };
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    int result = read_gdp3da(stone, f);
    std::fclose(f);
    return result;
}

// A vertex line of the file, D exponents read.
bool vertex_line(std::string line, Vec3& v)
{
    // The scanf family does not take D as an exponent mark: it would stop at the D, miss the comma
    // and convert only one number.
    std::replace(line.begin(), line.end(), 'D', 'e');
    return std::sscanf(line.c_str(), "%lf,%lf,%lf", &v.x, &v.y, &v.z) == 3;
}

// The facets in the order the export writes them: crown first, then the rest.
std::vector<const Facet*> export_order(const Stone& stone)
{
    // Import appends facets in file order, so this list can be walked in step with a stone read
    // back. Within each pass the stone's own order is kept, and the 0.01 limit puts upright girdle
    // facets, whose c is about 0, in the second pass with the pavilion.
    std::vector<const Facet*> order;
    for (int pass = 0; pass < 2; pass++)
        for (const Facet* f = stone.first; f; f = f->next)
            if (has_polygon(*f) && (f->c > 0.01) == (pass == 0))
                order.push_back(f);
    return order;
}

// A hand-made file: a cube of half-size 10 (vertices 1 to 8, z = +10 first),
// vertex 9 halfway between 1 and 2, and the given vertex-number lines.
std::string cube_file(int facets, const std::string& lists, const char* direction = "CCW")
{
    std::string text = std::to_string(facets) + ",1,9,0,0\n0,64\n";
    // Each facet's own line is all zeros, yet the cube's six faces read back with different
    // planes, so the reader must take them from the vertices.
    for (int i = 0; i < facets; i++)
        text += "0,0\n";
    text += std::string("0,0,0,0,\"") + direction + "\"\n0,0,0,0,\"\"\n0,0,0\n";
    text += "10,10,10\n-10,10,10\n-10,-10,10\n10,-10,10\n"
            "10,10,-10\n-10,10,-10\n-10,-10,-10\n10,-10,-10\n0,10,10\n";
    text += "0,0,0,0\n0\n";
    return text + lists;
}

// Cuts a file short after count whole lines, line ends included. The text must hold at least that
// many line ends, since a failed search would start again from the beginning.
std::string first_lines(const std::string& text, int count)
{
    size_t end = 0;
    for (int i = 0; i < count; i++)
        end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

// The six faces, closed, each ended by 999; the first list starts at line 22.
const char* cube_faces = "1\n2\n3\n4\n1\n999\n"
                         "5\n6\n7\n8\n5\n999\n"
                         "1\n4\n8\n5\n1\n999\n"
                         "2\n3\n7\n6\n2\n999\n"
                         "1\n2\n6\n5\n1\n999\n"
                         "3\n4\n8\n7\n3\n999\n";

}  // namespace

// Pins the layout: 11 head lines for six facets, 8 vertices, 2 lines, the lists and a closing -1.
// The 36 in the first line is the number of list lines: six facets of four corners, each with the
// first corner repeated and a 999, make 6 * 6.
TEST(Gdp3da, BoxExportHeaderAndFacetLines)
{
    Stone stone;
    designs::box(stone, 1, 1, 1);
    // An unusual value, so that a change left behind by the writer would show.
    stone.bottom_index = 5;
    std::vector<std::string> lines = lines_of(exported(stone));
    EXPECT_EQ(stone.bottom_index, 5);
    std::vector<std::string> head(lines.begin(), lines.begin() + 11);
    EXPECT_EQ(head, (std::vector<std::string>{"6,1,8,0,36", "0,64", "0,32", "0,32", "1.570796,48",
                                              "1.570796,16", "1.570796,32", "1.570796,0",
                                              "0,0,0,0,\"CCW\"", "0,0,0,0,\"\"", "0,0,0"}));
    // Eight shared vertices, the crown bottom (here the top face) at Z = 0.
    std::vector<std::string> vertices(lines.begin() + 11, lines.begin() + 19);
    // The order of the vertices is left open. Sorting compares text, not numbers, and the expected
    // list below is in that same text order.
    std::sort(vertices.begin(), vertices.end());
    EXPECT_EQ(vertices,
              (std::vector<std::string>{"-10,-10,-20", "-10,-10,0", "-10,10,-20", "-10,10,0",
                                        "10,-10,-20", "10,-10,0", "10,10,-20", "10,10,0"}));
    EXPECT_EQ(lines[19], "0,0,0,0");
    EXPECT_EQ(lines[20], "0");
    EXPECT_EQ(lines[21 + 36], "-1");
    EXPECT_EQ(lines.size(), 21u + 36u + 1u);
}

// A box's corners are whole numbers in the file: nothing to say. A
// brilliant's move by up to half a unit in the eighth digit of the file's
// largest coordinate (about 10), over its width (about 20).
TEST(Gdp3da, SaysWhereEightDigitsMoveTheCorners)
{
    Stone box;
    designs::box(box, 1, 1, 1);
    EXPECT_EQ(gdp3da_precision_warning(box), "");
    Stone brilliant;
    designs::round_brilliant(brilliant);
    const std::string warning = gdp3da_precision_warning(brilliant);
    const std::string start = "GDP3DA keeps 8 significant digits: corners move by up to ";
    ASSERT_EQ(warning.substr(0, start.size()), start);
    // Reading stops at the words after the number.
    const double moved = std::strtod(warning.c_str() + start.size(), nullptr);
    EXPECT_GT(moved, GDP3DA_HOLDS);
    // Eight digits of a number near 10 leave steps of 1e-6, so each coordinate is off by at most
    // 5e-7. Off in all three at once, a corner moves sqrt(3) * 5e-7, and over a width of 20 that
    // is about 4.3e-8.
    EXPECT_LT(moved, std::sqrt(3) * 5e-7 / 20);
    EXPECT_EQ(warning.substr(warning.size() - 13), " of the width");
}

// Corners merged by the writer are not the format's doing: for the example
// designs too, what is told stays within the eighth digit's half unit.
TEST(Gdp3da, TellsWhatTheDigitsMoveNotTheMerging)
{
    for (const char* name :
         {"round-brilliant.txt", "srb-classic.txt", "srb-highlight-breaks.txt"}) {
        SCOPED_TRACE(name);
        FILE* in = std::fopen((std::string(ORLITH_SOURCE_DIR) + "/examples/" + name).c_str(), "r");
        ASSERT_TRUE(in);
        Stone stone;
        stone.time_lapse = 0;
        ASSERT_EQ(read_text_project(stone, in), 0);
        std::fclose(in);
        purge_cut_off(stone);
        const std::string warning = gdp3da_precision_warning(stone);
        const size_t at = warning.find("up to ");
        // An empty warning, or one without the phrase, counts as no movement; 6 is the length of
        // "up to ".
        const double moved = at == std::string::npos ? 0 : std::strtod(&warning[at + 6], nullptr);
        EXPECT_LT(moved, std::sqrt(3) * 5e-7 / 20) << warning;
    }
}

TEST(Gdp3da, ExponentsAreWrittenWithD)
{
    Stone stone;
    designs::box(stone, 1, 1, 1);
    // Only the stored corner is changed, not the plane. The box's half-width of 1 is written as
    // 10, so 1.5e-7 comes out as 1.5e-6, small enough to need an exponent.
    corners(*stone.first).front().x = 1.5e-7;
    std::string text = exported(stone);
    EXPECT_NE(text.find("1.5D-06,"), std::string::npos);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
}

TEST(Gdp3da, RoundTripGivesTheSamePolygonsRescaled)
{
    Stone stone;
    designs::round_brilliant(stone);
    Extents e = stone_extents(stone);
    // The largest |x| or |y| becomes 1 after import, so this is the divisor for every corner;
    // heights are first taken from the crown bottom.
    double reach = std::max({e.max_x, -e.min_x, e.max_y, -e.min_y});
    double z_ref = e.crown_bottom;
    std::string text = exported(stone);

    Stone back;
    std::vector<std::string> messages;
    ASSERT_EQ(imported(back, text, &messages), 1);
    EXPECT_TRUE(messages.empty());
    std::vector<const Facet*> order = export_order(stone);
    ASSERT_EQ(back.facet_count, static_cast<int>(order.size()));
    EXPECT_EQ(back.sloped_count, stone.sloped_count);
    int f_index = 0;
    int tier = 0;
    for (const Facet* f = back.first; f; f = f->next, f_index++) {
        const Facet& o = *order[f_index];
        auto expected = corners_of(o), got = corners_of(*f);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t k = 0; k < got.size(); k++) {
            EXPECT_NEAR(got[k].x, expected[k].x / reach, 1e-6);
            EXPECT_NEAR(got[k].y, expected[k].y / reach, 1e-6);
            EXPECT_NEAR(got[k].z, (expected[k].z - z_ref) / reach, 1e-6);
        }
        // A plane is a*x + b*y + c*z = 1. Putting in x = reach * x', y = reach * y' and z = reach
        // * z' + z_ref, then dividing by 1 - c * z_ref to bring the right side back to 1,
        // multiplies all three coefficients by this factor.
        double k = reach / (1 - o.c * z_ref);
        EXPECT_NEAR(f->a, o.a * k, 1e-5 * (1 + std::fabs(o.a * k)));
        EXPECT_NEAR(f->b, o.b * k, 1e-5 * (1 + std::fabs(o.b * k)));
        EXPECT_NEAR(f->c, o.c * k, 1e-5 * (1 + std::fabs(o.c * k)));
        // Tiers must come as unbroken runs numbered 1, 2, 3 and so on, and only the first facet of
        // a run carries the number as its name.
        if (f->tier != tier) {
            EXPECT_EQ(f->tier, tier + 1);
            tier = f->tier;
            EXPECT_EQ(f->name, std::to_string(tier));
        } else {
            EXPECT_EQ(f->name, "");
        }
    }
    // Crown 4 tiers, then mains, the girdle as one tier, lower girdles.
    EXPECT_EQ(back.tier_counter, 7);
    EXPECT_EQ(back.gear_teeth, 64);
    EXPECT_EQ(back.bottom_index, 32);
    // The source stone is left as it was.
    Stone again;
    // A second copy built the same way is the reference, so the comparison can be exact.
    designs::round_brilliant(again);
    EXPECT_EQ(corners(*stone.first).front().z, corners(*again.first).front().z);
    EXPECT_EQ(stone.first->c, again.first->c);
}

TEST(Gdp3da, NormalisationAndDirection)
{
    // Y is scaled to 10 unless that would take X past 15. For 1.2 by 0.5 a factor of 20 would put
    // X at 24, so the factor is 15 / 1.2 = 12.5 and Y ends at 6.25. For 1 by 0.7 X reaches only
    // 14.29, and Y stays at 10.
    struct Case {
        double half_x, half_y;
        int gear;
        double widest_x, widest_y;  // largest |X| and |Y| in the file
        const char* direction;
    } cases[] = {
        {1, 1, 64, 10, 10, "\"CCW\""},
        {1.2, 0.5, -64, 15, 6.25, "\"CW\""},  // long in x: half-length 15
        {1, 0.7, 96, 10 / 0.7, 10, "\"CCW\""},
    };
    for (const Case& c : cases) {
        Stone stone;
        stone.gear_teeth = static_cast<int16_t>(c.gear);
        designs::box(stone, c.half_x, c.half_y, 1);
        std::vector<std::string> lines = lines_of(exported(stone));
        // The teeth are written without their sign; the direction word alone carries it, and
        // import must put it back.
        EXPECT_EQ(lines[1], "0," + std::to_string(std::abs(c.gear)));
        EXPECT_EQ(lines[8], std::string("0,0,0,0,") + c.direction);
        double x = 0, y = 0;
        for (int i = 11; i < 19; i++) {
            Vec3 v;
            ASSERT_TRUE(vertex_line(lines[i], v));
            x = std::max(x, std::fabs(v.x));
            y = std::max(y, std::fabs(v.y));
        }
        EXPECT_NEAR(x, c.widest_x, 1e-6) << c.half_x;
        EXPECT_NEAR(y, c.widest_y, 1e-6) << c.half_x;

        Stone back;
        imported(back, exported(stone));
        EXPECT_EQ(back.gear_teeth, c.gear);
    }
}

TEST(Gdp3da, StoneWithoutCrownIsReferencedAtItsLowestCorner)
{
    Stone stone;
    designs::cut_through(stone, -40, 0, 1, 0);
    std::vector<std::string> lines = lines_of(exported(stone));
    int facets = 0, vertices = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "%d,%*d,%d", &facets, &vertices), 2);
    double lowest = 1e9, highest = -1e9;
    for (int i = 0; i < vertices; i++) {
        Vec3 v;
        // Vertices start after two lines, one line per facet and three more, hence facets + 5.
        ASSERT_TRUE(vertex_line(lines[facets + 5 + i], v));
        lowest = std::min(lowest, v.z);
        highest = std::max(highest, v.z);
    }
    EXPECT_NEAR(lowest, 0, 1e-9);
    EXPECT_GT(highest, 0);
    EXPECT_LT(highest, 100);
}

TEST(Gdp3da, FacetsWithoutPolygonAreLeftOut)
{
    Stone stone;
    designs::box(stone, 1, 1, 1);
    // The plane 0.5 * z = 1 lies at z = 2, above the box. Its c would place it among the crown
    // facets, so only the lack of a polygon keeps it out of the counts.
    append_facet(stone, 0, 0, 0.5, nullptr);  // cuts nothing: no polygon
    std::string text = exported(stone);
    EXPECT_EQ(lines_of(text)[0], "6,1,8,0,36");
    Stone back;
    std::vector<std::string> messages;
    EXPECT_EQ(imported(back, text, &messages), 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(back.facet_count, 6);
}

// Each row gives a text and everything the reader must make of it. Points 1, 9 and 2 lie on one
// edge of the cube, which is how the collinear rows make a first try fail; with 3 and 4 after them
// a later try finds the plane.
TEST(Gdp3da, HandMadeFiles)
{
    struct Case {
        const char* what;
        std::string text;
        // 1 when reading got through, even if a facet was skipped as 2-sided or collinear or the
        // closing -1 is missing; -1 when the data is bad. A vertex number out of range gives -1
        // but does not stop the reading: the next facet is still added.
        int result;
        // Facets made before an error stay in the stone. A -1 in the middle of a list still closes
        // that facet, so 5 6 7 8 -1 counts as the second.
        int facets;
        // The number in front is the line last read, counted from 1; for a file that ends early it
        // is the last line there is.
        std::vector<std::string> messages;
    } cases[] = {
        {"cube", cube_file(6, cube_faces + std::string("-1\n")), 1, 6, {}},
        {"-1 inside a facet",
         cube_file(6, "1\n2\n3\n4\n1\n999\n5\n6\n7\n8\n-1\n"),
         1,
         2,
         {"33: -1 on facet 2/6"}},
        {"repeats dropped", cube_file(1, "5\n6\n6\n7\n5\n999\n-1\n"), 1, 1, {}},
        {"2-sided",
         cube_file(2, "3\n4\n3\n999\n1\n2\n3\n4\n1\n999\n-1\n"),
         1,
         1,
         {"22: 2-sided facet ignored"}},
        {"collinear first try",
         cube_file(1, "1\n9\n2\n3\n4\n1\n999\n-1\n"),
         1,
         1,
         {"24: Pts. co-linear on try 1"}},
        {"collinear every try",
         cube_file(1, "1\n9\n2\n1\n999\n-1\n"),
         1,
         0,
         {"22: Pts. co-linear on try 1", "22: Can't make facet"}},
        {"vertex out of range",
         cube_file(2, "1\n2\n30\n999\n1\n2\n3\n999\n-1\n"),
         -1,
         1,
         {"22: Vertex number outside 0...9, facet ignored"}},
        {"negative vertex",
         cube_file(1, "1\n-2\n3\n999\n-1\n"),
         -1,
         0,
         {"21: Vertex number outside 0...9, facet ignored"}},
        {"no -1 after the facets",
         cube_file(1, "1\n2\n3\n999\n7\n"),
         1,
         1,
         {"No -1 found. More data than facets?"}},
        {"list never ends",
         cube_file(2, "1\n2\n3\n999\n1\n2\n3\n4\n"),
         -1,
         1,
         {"26: File ends early"}},
        {"text in a list",
         cube_file(1, "1\n2\nthree\n999\n-1\n"),
         -1,
         0,
         {"20: Bad vertex number"}},
        {"ends in the vertices", first_lines(cube_file(1, ""), 8), -1, 0, {"8: File ends early"}},
        {"empty", "", -1, 0, {"1: Not a GDP3DA file"}},
        {"four numbers", "6,1,9,0\n", -1, 0, {"1: Not a GDP3DA file"}},
        {"negative count", "-6,1,9,0,0\n", -1, 0, {"1: Bad counts"}},
        {"too many facets", "2000000000,1,9,0,0\n0,64\n", -1, 0, {"1: Bad counts"}},
        {"skip that overflows",
         "0,0,0,9223372036854775807,0\n0,64\n0,0,0,0,\"CCW\"\n1,1,1\n",
         -1,
         0,
         {"1: Bad counts"}},
        {"huge vertex count",
         "1,1,2000000000,0,0\n0,64\n0,0\n0,0,0,0,\"CCW\"\n\n0,0,0\n",
         -1,
         0,
         {"6: File ends early"}},
        {"bad vertex",
         "1,1,1,0,0\n0,64\n0,0\n0,0,0,0,\"CCW\"\n\n0,0,0\nnan,1,1\n",
         -1,
         0,
         {"7: Bad vertex"}},
        {"gear 0",
         "0,1,0,0,0\n0,0\n0,0,0,0,\"CCW\"\n\n0,0,0\n0,0,0,0\n0\n-1\n",
         -1,
         0,
         {"2: Bad number of teeth"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stone stone;
        std::vector<std::string> messages;
        EXPECT_EQ(imported(stone, c.text, &messages), c.result);
        EXPECT_EQ(stone.facet_count, c.facets);
        EXPECT_EQ(messages, c.messages);
        // The stone must be consistent after a failed import as well, and a file with 0 teeth must
        // not leave that 0 in the stone.
        EXPECT_TRUE(check_stone(stone, 1e-9));
        EXPECT_NE(stone.gear_teeth, 0);
    }
}

TEST(Gdp3da, CubeReadsAsPlanesAndTiers)
{
    Stone stone;
    ASSERT_EQ(imported(stone, cube_file(6, cube_faces + std::string("-1\n"), "CW")), 1);
    EXPECT_EQ(stone.gear_teeth, -64);
    EXPECT_EQ(stone.bottom_index, 32);
    const double planes[6][3] = {{0, 0, 1},  {0, 0, -1}, {1, 0, 0},
                                 {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    // Tiers follow the slope, not the order of the lists alone: top and bottom get one each, and
    // the four upright sides share the third.
    const int tiers[6] = {1, 2, 3, 3, 3, 3};
    int i = 0;
    for (const Facet* f = stone.first; f; f = f->next, i++) {
        EXPECT_NEAR(f->a, planes[i][0], 1e-12);
        EXPECT_NEAR(f->b, planes[i][1], 1e-12);
        EXPECT_NEAR(f->c, planes[i][2], 1e-12);
        EXPECT_EQ(f->tier, tiers[i]);
    }
    EXPECT_EQ(stone.tier_counter, 3);
    // The half-size of 10 is read as 1, so the sides are 2 long and the volume is 2 * 2 * 2.
    EXPECT_NEAR(stone_volume(stone), 8, 1e-12);
}

TEST(Gdp3da, ReadsDExponentsAndLongLines)
{
    std::string text = cube_file(1, "1\n2\n3\n999\n-1\n");
    size_t at = text.find("10,10,10\n");
    // All three spellings mean 10, so the corner must still land on 1. The zeros in front make the
    // line longer than 300 characters, and it must be read as a single line.
    text.replace(at, 9, "1.0D+01,1.0d1," + std::string(300, '0') + "1.0D1\n");
    Stone stone;
    std::vector<std::string> messages;
    EXPECT_EQ(imported(stone, text, &messages), 1);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(stone.facet_count, 1);
    EXPECT_NEAR(corners(*stone.first).front().x, 1, 1e-12);
    EXPECT_NEAR(corners(*stone.first).front().z, 1, 1e-12);
}

// 999 ends a facet's list, so no list may name the vertex of that number: a
// stone of thousands of corners keeps every facet.
TEST(Gdp3da, StoneOfThousandsOfCornersKeepsEveryFacet)
{
    // A girdle and a table, then six angles on each side between them, spaced 90 / 7 degrees
    // apart. Odd and even steps sit on different indexes. The distance 1 / sin(angle) grows as the
    // facets get flatter: about 1.026 at 77.14 degrees.
    std::string design = "g 256 0\ny 128 n\na 90 i 0 G 1\na 0 i 0 Z 1\n";
    for (int k = 1; k <= 6; k++) {
        const double angle = 90 - k * 90.0 / 7;
        const std::string g = std::to_string(1 / std::sin(angle * M_PI / 180));
        for (double a : {angle, -angle})
            design += "a " + std::to_string(a) + " i " + std::to_string(k % 2) + " G " + g + "\n";
    }
    Stone stone;
    stone.time_lapse = 0;
    std::FILE* f = std::tmpfile();
    std::fputs(design.c_str(), f);
    std::rewind(f);
    ASSERT_EQ(read_text_project(stone, f), 0);
    std::fclose(f);
    const std::string text = exported(stone);
    // Picks the vertex count, the third number of the first line, as 8 in "6,1,8,0,36". Unless it
    // passes 999 the test would not reach the number in question.
    ASSERT_GT(std::stoi(text.substr(text.find(',', text.find(',') + 1) + 1)), 999);

    Stone back;
    std::vector<std::string> messages;
    EXPECT_EQ(imported(back, text, &messages), 1);
    // The streamed part is evaluated only on failure, so front() is not called on an empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(back.facet_count, static_cast<int>(export_order(stone).size()));
}

// 0 sets this apart from both a completed import (1) and bad data (-1), and the stone keeps its
// initial gear.
TEST(Gdp3da, NullStreamDoesNothing)
{
    Stone stone;
    EXPECT_EQ(read_gdp3da(stone, nullptr), 0);
    EXPECT_EQ(stone.gear_teeth, 64);
}

// The crown bottom of a stone whose crown is only a table lies on the table,
// so the file's origin is on a facet plane; the import must still keep it.
TEST(Gdp3da, TableAtTheGirdleSurvivesTheRoundTrip)
{
    // A plane through the origin cannot be written as a*x + b*y + c*z = 1, so the table's plane
    // has no such coefficients in the file's own coordinates.
    Stone stone;
    designs::cut_through(stone, 90, 0, 1, 0);
    designs::cut_through(stone, -42, 0, 1, -0.05);
    designs::cut_through(stone, 0, 0, 0, 0.05);
    ASSERT_EQ(stone.facet_count, 17);
    Stone back;
    std::vector<std::string> messages;
    EXPECT_EQ(imported(back, exported(stone), &messages), 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(back.facet_count, 17);
    EXPECT_TRUE(check_stone(back, 1e-6));
    // Import rescales, so equal volumes need an original whose largest |x| or |y| is already 1.
    EXPECT_NEAR(stone_volume(back), stone_volume(stone), 1e-6);
}

// Import adds to a stone that already holds facets: the box's six remain and the new one makes
// seven. Whatever the reader does to place the file's facets must not shift the corners already
// there.
TEST(Gdp3da, FacetsAlreadyInTheStoneStayWhereTheyAre)
{
    Stone stone;
    designs::box(stone, 0.5, 0.5, 0.5);
    std::vector<Vec3> before = corners_of(*stone.first);
    std::string text = cube_file(1, "1\n2\n3\n4\n1\n999\n-1\n");
    text.replace(text.find("0,10,10\n"), 8, "0,10,-30\n");  // halfway up is now z = -1
    ASSERT_EQ(imported(stone, text), 1);
    EXPECT_EQ(stone.facet_count, 7);
    std::vector<Vec3> after = corners_of(*stone.first);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++)
        EXPECT_NEAR(after[i].z, before[i].z, 1e-12);
    EXPECT_NEAR(stone.last->c, 1, 1e-12);
}
