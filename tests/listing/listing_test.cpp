/*
 * Checks the proportions worked out from a stone and the text listing made of them and of its
 * tiers, against closed-form geometry or lines spelled out in full. The listing goes to a
 * temporary file and is read back as text. Where proportions matter the stone is really cut; for
 * the tier table it is enough to append planes without polygons. The screen test keeps its stream
 * open, because its key hook reads what has been written while the listing is still under way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "listing/listing.h"
#include "stone/stone.h"
#include "tests/support/designs.h"
#include "tests/support/inspect.h"

namespace {

using designs::cut_through;
using designs::radians;
using inspect::lines_of;

// What has been written to f so far; f stays open at its end.
std::string contents(std::FILE* f)
{
    std::string text;
    std::fflush(f);
    // Reading runs on to the end of file, which puts the position back where the next output
    // belongs; C lets writing follow reading on the same stream without a seek only then. The
    // screen test relies on this when it calls contents in the middle of a listing.
    std::rewind(f);
    int ch;
    while ((ch = std::getc(f)) != EOF)
        text.push_back(static_cast<char>(ch));
    return text;
}

std::string read_back(std::FILE* f)
{
    std::string text = contents(f);
    // A tmpfile vanishes when closed, so the text is taken out first.
    std::fclose(f);
    return text;
}

std::string listing(const Stone& stone, const char* title, int indent)
{
    std::FILE* f = std::tmpfile();
    write_listing(stone, f, title, indent);
    return read_back(f);
}

// A facet of the given tier and plane with no polygon: enough for the tier table.
void tier_facet(Stone& stone, int tier, double angle, double index, const char* name = nullptr)
{
    double phi = index * 2 * M_PI / stone.gear_teeth;
    // A negative angle becomes its supplement: -40 gives 140 degrees, whose cosine points the
    // normal down while the sine keeps it on the side of the index. Sine and cosine make a unit
    // normal, so the plane lies at distance 1 from the center.
    double t = radians(angle < 0 ? angle + 180 : angle);
    stone.tier_counter = static_cast<int16_t>(tier);
    append_facet(stone, std::sin(phi) * std::sin(t), std::cos(phi) * std::sin(t), std::cos(t),
                 name);
}

// An n-sided stone of apothem 1: girdle of half-height g, a pyramid pavilion at
// beta, one crown step at alpha up to a table of apothem rt.
struct Polygonal {
    int sides;
    double alpha, beta, rt;
    static constexpr double g = 0.02;
};

void cut_polygonal(Stone& stone, const Polygonal& p)
{
    // The symmetry must stand before the cuts, since each call below has to give all sides at
    // once.
    stone.symmetry = static_cast<int16_t>(p.sides);
    stone.mirror = 0;
    // The crown climbs from apothem 1 to rt: with alpha 35 and rt 0.6, the height is 0.4 x tan 35
    // = 0.28.
    double h = (1 - p.rt) * std::tan(radians(p.alpha));
    cut_through(stone, 90, 0, 1, 0);
    cut_through(stone, -p.beta, 0, 1, -p.g);
    cut_through(stone, p.alpha, 0, 1, p.g);
    cut_through(stone, 0, 0, 0, p.g + h);
}

}  // namespace

class PolygonalProportions : public testing::TestWithParam<Polygonal> {};

TEST_P(PolygonalProportions, MatchClosedFormGeometry)
{
    const Polygonal& p = GetParam();
    Stone stone;
    cut_polygonal(stone, p);
    ASSERT_EQ(stone.cutoff_count, 0);

    double h = (1 - p.rt) * std::tan(radians(p.alpha));
    double depth = std::tan(radians(p.beta));
    double area = p.sides * std::tan(M_PI / p.sides);  // n-gon of apothem 1
    // Pavilion pyramid, girdle prism and crown frustum. The table's area is rt squared times the
    // girdle's, and the root of the two areas' product gives the single rt.
    double volume = area * depth / 3 + area * 2 * p.g + h / 3 * area * (1 + p.rt * p.rt + p.rt);
    Proportions r = stone_proportions(stone);
    EXPECT_NEAR(r.width, 2, 1e-9);
    // Holds because a side faces each axis; a hexagon of apothem 1 would measure 2.309 from corner
    // to corner, so a new case needs a number of sides divisible by 4.
    EXPECT_NEAR(r.length, 2, 1e-9);
    EXPECT_NEAR(r.table, 2 * p.rt, 1e-9);
    EXPECT_NEAR(r.pavilion, depth, 1e-9);
    EXPECT_NEAR(r.crown, h, 1e-9);
    EXPECT_NEAR(r.height, depth + h + 0.04, 1e-9);
    EXPECT_NEAR(r.volume, volume, 1e-9);

    std::vector<std::string> lines = lines_of(listing(stone, nullptr, 0));
    char expected[5][64];
    std::snprintf(expected[0], 64, "L/W = 1.000  T/W = %.3f  T/L = %.3f", p.rt, p.rt);
    std::snprintf(expected[1], 64, "P/W = %.3f  C/W = %.3f", depth / 2, h / 2);
    // The 0.02 is the girdle, 2g = 0.04 over the width of 2.
    std::snprintf(expected[2], 64, "H/W = (P+C)/W+0.02 = %.3f", (depth + h) / 2 + 0.02);
    std::snprintf(expected[3], 64, "P/H = %.3f  C/H = %.3f", depth / (depth + h + 0.04),
                  h / (depth + h + 0.04));
    std::snprintf(expected[4], 64, "Vol./W^3 = %.3f", volume / 8);
    ASSERT_GE(lines.size(), 9u);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(lines[4 + i], expected[i]);
}

INSTANTIATE_TEST_SUITE_P(Listing, PolygonalProportions,
                         testing::Values(Polygonal{4, 35, 42, 0.6}, Polygonal{8, 30, 43, 0.5}));

TEST(Listing, BrilliantPavilionDepthIsHalfTheTangentOfItsMains)
{
    Stone stone;
    designs::round_brilliant(stone);
    Proportions p = stone_proportions(stone);
    EXPECT_NEAR(p.pavilion / p.width, std::tan(radians(40.75)) / 2, 1e-9);
}

TEST(Listing, BrilliantInAFile)
{
    Stone stone;
    designs::round_brilliant(stone);
    std::vector<std::string> lines = lines_of(listing(stone, "brilliant", 2));
    std::vector<std::string> header(lines.begin(), lines.begin() + 5);
    EXPECT_EQ(header, (std::vector<std::string>{"  brilliant", "  Angles for R.I. = 1.54",
                                                "  57 facets + 16 facets on girdle = 73",
                                                "  8-fold, mirror-image symmetry", "  64 index"}));
    EXPECT_EQ(lines[9].substr(0, 12), "  Vol./W^3 =");
    std::vector<std::string> table(lines.begin() + 10, lines.end());
    EXPECT_EQ(table, (std::vector<std::string>{
                         "",
                         "  PAVILION",
                         "",
                         "  Main 40.75  64-8-16-24-32-40-48-56",
                         "  Girdle 90.00  64-8-16-24-32-40-48-56",
                         "      90.00  4-12-20-28-36-44-52-60",
                         "  Lower 41.80  2-6-10-14-18-22-26-30-34-38-",
                         "             42-46-50-54-58-62",
                         "",
                         "  CROWN",
                         "",
                         "  Bezel 34.50  64-8-16-24-32-40-48-56",
                         "  Table  0.00  Table",
                         "  Star 21.00  4-12-20-28-36-44-52-60",
                         "  Upper 40.00  2-6-10-14-18-22-26-30-34-38-",
                         "             42-46-50-54-58-62",
                     }));
}

TEST(Listing, EmptyStoneListsOnlyTheHeader)
{
    Stone stone;
    stone.mirror = 0;
    // The tooth count is listed without its sign.
    stone.gear_teeth = -96;
    EXPECT_EQ(listing(stone, "empty", 1), " empty\n"
                                          " Angles for R.I. = 1.54\n"
                                          " 0 facets\n"
                                          " 8-fold symmetry\n"
                                          " 96 index\n");
}

TEST(Listing, TierLines)
{
    struct Case {
        double angle, index;
        const char* name;
        std::string line;
    } cases[] = {
        {41, 12.5, nullptr, "     41.00  12.5"},
        {41, 12.97, nullptr, "     41.00  13"},
        {41, 12.04, "A", " A   41.00  12"},
        {-41, 8, nullptr, "     41.00  56"},  // pavilion: the reflected azimuth
        {0, 0, "T", " T    0.00  Table"},
        {-0.0, 0, nullptr, "      0.00  Culet"},
    };
    for (const Case& c : cases) {
        Stone stone;
        // -0.0 equals 0 and is not below it, so only signbit tells the culet from the table;
        // tier_facet would turn it into an upward plane. The facet is therefore appended directly,
        // facing down.
        if (c.angle == 0 && std::signbit(c.angle)) {
            stone.tier_counter = 1;
            append_facet(stone, 0, 0, -1, nullptr);
        } else {
            tier_facet(stone, 1, c.angle, c.index, c.name);
        }
        std::vector<std::string> lines = lines_of(listing(stone, nullptr, 1));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line) << c.angle << " " << c.index;
    }
}

TEST(Listing, EightFacetTierOnTheFullToothCount)
{
    Stone stone;
    // The tier starts at 24 and reaches index 0 as its sixth facet; the listing sorts the indexes
    // and writes 0 as 64, ahead of the 8.
    for (int i = 0; i < 8; i++)
        tier_facet(stone, 1, 41, (8 * i + 24) % 64);
    EXPECT_EQ(lines_of(listing(stone, nullptr, 1)).back(), "     41.00  64-8-16-24-32-40-48-56");
}

TEST(Listing, SplitTierGivesTwoLinesAndGirdleOpeningTheTableHasItsHeader)
{
    Stone stone;
    tier_facet(stone, 1, 90, 0);
    tier_facet(stone, 2, 30, 0);
    tier_facet(stone, 3, -40, 4);
    // Tier 2 again after tier 3: the listing follows the order of the facets, so this opens a
    // second CROWN section and doesn't join the first line of that tier.
    tier_facet(stone, 2, 30, 32);
    std::string text = listing(stone, nullptr, 0);
    EXPECT_NE(text.find("\nGIRDLE\n\n    90.00  64\n\nCROWN\n\n    30.00  64\n\nPAVILION\n\n"
                        "    40.00  60\n\nCROWN\n\n    30.00  32\n"),
              std::string::npos)
        << text;
}

TEST(Listing, LongNamesAreCutTo79Characters)
{
    Stone stone;
    std::string name(100, 'n');
    tier_facet(stone, 1, 30, 0, name.c_str());
    EXPECT_EQ(lines_of(listing(stone, nullptr, 0)).back(), name.substr(0, 79) + " 30.00  64");
}

TEST(Listing, FullHeightWhenTheCrownReachesBelowThePavilion)
{
    Stone stone;
    designs::box(stone, 1, 1, 1);
    // A steep crown facet down to the bottom, a steep pavilion facet up to the top.
    for (double sign : {1.0, -1.0}) {
        double t = radians(80);
        // The crown plane passes through y = 1, z = -0.5 and the pavilion plane through y = -1, z
        // = 0.5, so crown and pavilion overlap in height. d is the plane's distance from the
        // center, and dividing the unit normal by it gives the coordinates.
        double d = std::sin(t) * 1 - std::cos(t) * 0.5;
        append_facet(stone, 0, sign * std::sin(t) / d, sign * std::cos(t) / d, nullptr);
        add_facet(stone, stone.last);
    }
    ASSERT_EQ(stone.cutoff_count, 0);
    std::vector<std::string> lines = lines_of(listing(stone, nullptr, 0));
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[4], "L/W = 1.000  T/W = 1.000  T/L = 1.000");
    EXPECT_EQ(lines[5], "H/W = 1.000");
    EXPECT_EQ(lines[6].substr(0, 8), "Vol./W^3");
}

TEST(Listing, TavrelLayoutInAFile)
{
    Stone stone;
    designs::round_brilliant(stone);
    // An indent of -8 gives 14 empty lines, the header and proportions 22 columns further right
    // than usual, two empty lines, then the table just as with an indent of 8.
    std::vector<std::string> lines = lines_of(listing(stone, "brilliant", -8));
    std::vector<std::string> normal = lines_of(listing(stone, "brilliant", 8));
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(lines[i], "");
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(lines[14 + i], std::string(22, ' ') + normal[i]);
    EXPECT_EQ(lines[24], "");
    EXPECT_EQ(lines[25], "");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 26, lines.end()),
              std::vector<std::string>(normal.begin() + 10, normal.end()));
}

TEST(Listing, ScreenWrapsAt66AndPagesEvery23Lines)
{
    Stone stone;
    for (int tier = 1; tier <= 30; tier++)
        tier_facet(stone, tier, tier, 0);
    for (int i = 0; i < 32; i++)
        tier_facet(stone, 31, 50, 2 * i + 1);
    std::FILE* f = std::tmpfile();
    std::vector<long> lines_at_key;
    ListingPager pager;
    pager.out = f;
    pager.wait_key = [&] {
        std::string so_far = contents(f);
        lines_at_key.push_back(std::count(so_far.begin(), so_far.end(), '\n'));
    };
    write_listing(stone, f, "screen", -1, &pager);
    std::string text = read_back(f);
    // Five header lines, CROWN, 30 tiers and the wrapped tier's 2 lines make 38, so a second stop,
    // due at 46, isn't reached.
    EXPECT_EQ(lines_at_key, (std::vector<long>{23}));
    EXPECT_NE(text.find("any key for more\r                \r"), std::string::npos);
    std::vector<std::string> lines = lines_of(text);
    EXPECT_EQ(lines[1], " Angles for R.I. = 1.54");
    EXPECT_EQ(lines[5], " CROWN");  // on the screen without empty lines
    std::string wrapped = lines[lines.size() - 2];
    EXPECT_EQ(wrapped,
              "     50.00  1-3-5-7-9-11-13-15-17-19-21-23-25-27-29-31-33-35-37-39-41-43-45-");
    EXPECT_EQ(lines.back(), "            47-49-51-53-55-57-59-61-63");
}

TEST(Listing, PagerStopsAfterEvery23rdLine)
{
    std::FILE* f = std::tmpfile();
    int keys = 0;
    ListingPager pager;
    pager.out = f;
    pager.wait_key = [&] { keys++; };
    for (int i = 0; i < 70; i++)
        page_line(pager);
    // 70 lines stop at 23, 46 and 69; the 70th begins a new count.
    EXPECT_EQ(keys, 3);
    std::string prompt = "any key for more\r                \r";
    std::string text = read_back(f);
    // page_line writes the prompt and wipes it with blanks, but not the line it counts.
    EXPECT_EQ(text, prompt + prompt + prompt);
}
