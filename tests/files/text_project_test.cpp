// The text project file: reading each kind of line, re-cutting tiers, writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "files/files.h"
#include "listing/listing.h"
#include "tests/support/designs.h"

namespace {

// The root folder of the source tree, set by the build. Folder names are appended to it directly,
// so they carry their own leading slash.
const std::string SOURCE = ORLITH_SOURCE_DIR;

// Reads the whole file with its line ends untouched. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the reader showed, in order: "message: ...", "status: ...", "redraw".
struct Events {
    // One list for all the hooks, so a test can compare the order of a message, a status and a
    // redraw as well as their texts.
    std::vector<std::string> seen;
    // The hooks hold a pointer to this object, so it has to stay alive and in place for as long as
    // the stone may call them.
    void attach(Stone& stone)
    {
        stone.hooks.show_message = [this](const char* t) {
            seen.push_back(std::string("message: ") + t);
        };
        stone.hooks.show_status = [this](const char* t) {
            seen.push_back(std::string("status: ") + t);
        };
        // A redraw with clear at zero gets a text of its own, so an expected "redraw" also checks
        // that clear was not zero.
        stone.hooks.redraw = [this](int clear) { seen.push_back(clear ? "redraw" : "redraw 0"); };
    }
};

// Passes the text through a temporary file, since the reader takes a stream, and hands back the
// reader's result: 0 when no line was refused. Lines that are merely ignored leave it at 0 too.
int read_text(Stone& stone, const std::string& text)
{
    FILE* stream = std::tmpfile();
    std::fputs(text.c_str(), stream);
    // The position stands at the end after writing; without going back the reader would find no
    // lines.
    std::rewind(stream);
    int refused = read_text_project(stone, stream);
    std::fclose(stream);
    return refused;
}

// Collects the writer's output in memory. The writer's own result is dropped here, so a test of a
// refused write calls write_text_project itself.
std::string write_text(const Stone& stone)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    write_text_project(stone, stream);
    // Closing brings buffer and size up to date, so it comes before they are read. The buffer
    // outlives the stream and is freed by hand once copied.
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Each row starts from a new stone with 64 teeth, 8-fold with mirror and 1.54, so a column showing
// those values means the line left them alone. A missing bottom index gives 0, while one that is
// not a number keeps the old 7. A missing mirror word turns the mirror off.
TEST(TextProject, SettingLines)
{
    struct Row {
        const char* text;
        int gear, bottom, symmetry, mirror;
        double refractive_index;
        std::vector<std::string> statuses;  // without the final empty one
    } rows[] = {
        {"g 96 3", 96, 3, 8, 1, 1.54, {"96 index 3 bot"}},
        {"g 96", 96, 0, 8, 1, 1.54, {"96 index 0 bot"}},
        {"gear 72 5", 72, 5, 8, 1, 1.54, {"72 index 5 bot"}},  // first characters only
        {"g teeth 5", 64, 5, 8, 1, 1.54, {"64 index 5 bot"}},
        {"g 80 x", 80, 7, 8, 1, 1.54, {"80 index 7 bot"}},
        {"g 0 2", 64, 2, 8, 1, 1.54, {"64 index 2 bot"}},    // no gear of 0 teeth
        {"g 99999", 64, 0, 8, 1, 1.54, {"64 index 0 bot"}},  // no 16-bit gear
        {"y 8", 64, 7, 8, 0, 1.54, {}},
        {"y 6 y", 64, 7, 6, 1, 1.54, {"6-fold, mirror"}},
        {"y 5 Yes", 64, 7, 5, 1, 1.54, {"5-fold, mirror"}},
        {"y 4 n", 64, 7, 4, 0, 1.54, {"4-fold"}},
        {"y 360 n", 64, 7, 360, 0, 1.54, {"360-fold"}},
        {"y 0 y", 64, 7, 1, 0, 1.54, {}},  // as the symmetry dialogue takes 0
        {"y many y", 64, 7, 8, 1, 1.54, {}},
        {"I 1.76", 64, 7, 8, 1, 1.76, {"R.I. = 1.76"}},
        {"I 10", 64, 7, 8, 1, 10, {"R.I. = 10.00"}},
        {"I", 64, 7, 8, 1, 1.54, {}},
        {"I glass", 64, 7, 8, 1, 1.54, {}},
        {"# g 96\n\n  \t\nG 96\nx", 64, 7, 8, 1, 1.54, {}},
        {"\t g\t48\t1\r\n", 48, 1, 8, 1, 1.54, {"48 index 1 bot"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Stone stone;
        // With time lapse on, the reader also shows each line as a message; off, the list holds
        // the statuses alone.
        stone.time_lapse = 0;
        // Differs from the 0 that "g 96" sets, so a bottom index that was kept can be told from
        // one that was reset.
        stone.bottom_index = 7;
        Events events;
        events.attach(stone);
        EXPECT_EQ(read_text(stone, row.text), 0);
        EXPECT_EQ(stone.gear_teeth, row.gear);
        EXPECT_EQ(stone.bottom_index, row.bottom);
        EXPECT_EQ(stone.symmetry, row.symmetry);
        EXPECT_EQ(stone.mirror, row.mirror);
        EXPECT_EQ(stone.refractive_index, row.refractive_index);
        std::vector<std::string> want;
        for (const std::string& s : row.statuses)
            want.push_back("status: " + s);
        // The reader clears the status at the end of the input, even if no line had any effect.
        want.push_back("status: ");
        EXPECT_EQ(events.seen, want);
        EXPECT_EQ(stone.facet_count, 0);
    }
}

// Ignored is not refused: the result stays 0, and the line uses up no tier number.
// ValuesNoPlaneOrSettingCanHoldAreRefused holds the lines that do count as refused.
TEST(TextProject, TierLinesThatAreIgnored)
{
    const char* lines[] = {
        "a 41 x 0 Z 1",     // second keyword not an index
        "a 41 i 0 Z",       // no value
        "a 41 i 0",         // no code
        "a 41 i zero Z 1",  // index not a number
        "a steep i 0 Z 1",
        "A 41 i 0 Z 1",  // commands are case-sensitive
    };
    for (const char* line : lines) {
        Stone stone;
        stone.time_lapse = 0;
        EXPECT_EQ(read_text(stone, line), 0) << line;
        EXPECT_EQ(stone.facet_count, 0) << line;
        EXPECT_EQ(stone.tier_counter, 0) << line;
    }
}

// The plane each code gives, on the copy at the given index.
TEST(TextProject, TierLineCutsThePlaneItDescribes)
{
    const double t41 = 41 * M_PI / 180, t35 = 35 * M_PI / 180;
    // A facet's plane is a*x + b*y + c*z = 1. Z is the height where it meets the axis, so Z 2
    // gives c = 1/2. G is the distance from the axis at height 0, so G 1 at index 0 gives b = 1.
    // Index 16 of 64 is a quarter turn, which moves the whole of b into a. Index 2 turns by pi/16,
    // and the facet expected first there is the mirrored copy, hence the negative a.
    struct Row {
        const char* text;
        int facets;
        double a, b, c;  // of the first facet
    } rows[] = {
        {"a 41 i 0 G 1", 8, 0, 1, std::cos(t41) / std::sin(t41)},
        {"alpha 41 index 0 Zed 2", 8, 0, std::sin(t41) / (2 * std::cos(t41)), 0.5},
        {"a -41 i 0 Z -0.9", 8, 0, std::sin(-t41) / (-0.9 * std::cos(t41)), -1 / 0.9},
        {"a 35 i 16 G 1.5", 8, 1 / 1.5, 0, std::cos(t35) / (1.5 * std::sin(t35))},
        {"a 0 i 5 Z 0.5", 1, 0, 0, 2},
        {"a 90 i 2 G 1", 16, -std::sin(M_PI / 16), std::cos(M_PI / 16), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Stone stone;
        stone.time_lapse = 0;
        EXPECT_EQ(read_text(stone, row.text), 0);
        EXPECT_EQ(stone.tier_counter, 1);
        // Index 0 and 16 lie on mirror lines of the 8-fold symmetry, so mirrored copies coincide
        // and 8 facets remain; index 2 lies off them and gives 16. A flat facet is the same at
        // every turn, so it is cut once. The check stops the row on a mismatch, before first is
        // used.
        ASSERT_EQ(stone.facet_count, row.facets);
        EXPECT_NEAR(stone.first->a, row.a, 1e-12);
        EXPECT_NEAR(stone.first->b, row.b, 1e-12);
        EXPECT_NEAR(stone.first->c, row.c, 1e-12);
    }
}

TEST(TextProject, NameGoesToTheFirstCopyAndKeeps79Characters)
{
    Stone stone;
    stone.time_lapse = 0;
    std::string long_name(100, 'q');
    // Four-fold without mirror gives four facets a tier, 12 in all. The carriage return must not
    // end up in "Crown", and an n with nothing after it leaves the name empty.
    read_text(stone, "y 4 n\r\na 41 i 0 G 1 n Crown\r\na -41 i 0 G 1 name " + long_name +
                         "\na 90 i 0 G 1 n");
    ASSERT_EQ(stone.facet_count, 12);
    EXPECT_EQ(stone.first->name, "Crown");
    EXPECT_EQ(stone.first->next->name, "");
    // Facets are listed in the order they were cut, so four steps past the first is the first copy
    // of the second tier.
    Facet* pavilion = stone.first->next->next->next->next;
    EXPECT_EQ(pavilion->name, long_name.substr(0, 79));
    EXPECT_EQ(stone.last->name, "");
}

TEST(TextProject, LongLinesAreReadIn511CharacterPieces)
{
    Stone stone;
    stone.time_lapse = 0;
    // The comment fills the first piece; what follows is a line of its own.
    read_text(stone, "#" + std::string(510, '-') + "a 0 i 0 Z 1\n" + std::string(5000, ' ') + "\n");
    EXPECT_EQ(stone.facet_count, 1);
}

// The tiny distances fail in different ways. 1/1e-310 is already beyond the largest double, about
// 1.8e308. 1/1e-155 is 1e155, which still fits, but its square, 1e310, does not, so the length of
// the plane's normal cannot be computed. The twenty-digit symmetry is too large for a 64-bit
// integer and must be reported as out of range, not wrap to some other number.
TEST(TextProject, ValuesNoPlaneOrSettingCanHoldAreRefused)
{
    struct Row {
        const char* text;
        const char* message;
    } rows[] = {
        {"a nan i 0 G 1", "Not a number: a nan i 0 G 1"},
        {"a 41 i inf G 1", "Not a number: a 41 i inf G 1"},
        {"a 41 i 0 Z -infinity", "Not a number: a 41 i 0 Z -infinity"},
        {"I nan", "Not a number: I nan"},
        {"I 0.99", "Out of range (1 to 10)"},
        {"I 10.01", "Out of range (1 to 10)"},
        {"y 361 n", "Out of range (0 to 360)"},
        {"y -8 n", "Out of range (0 to 360)"},
        {"y 99999999999999999999 n", "Out of range (0 to 360)"},
        {"a 41 i 0 G 0", "Can't make facet: through center"},
        {"a 90 i 0 Z 1e-310", "Can't make facet: through center"},
        {"a 41 i 0 G 1e-320", "Can't make facet: through center"},
        {"a -41 i 0 Z -1e-308", "Can't make facet: through center"},
        {"a -41 i 0 Z -1e-155", "Can't make facet: through center"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Stone stone;
        stone.time_lapse = 0;
        Events events;
        events.attach(stone);
        // The flat facet on the second line is valid, so the result of 1 comes from the first
        // line, and the single facet shows that reading went on.
        EXPECT_EQ(read_text(stone, std::string(row.text) + "\na 0 i 0 Z 1"), 1);
        EXPECT_EQ(events.seen,
                  (std::vector<std::string>{std::string("message: ") + row.message, "status: "}));
        EXPECT_EQ(stone.facet_count, 1);  // the next line is still read
        // A refused tier line takes no tier number, and a refused setting leaves the earlier value
        // in force, as the checks below show.
        EXPECT_EQ(stone.tier_counter, 1);
        EXPECT_EQ(stone.refractive_index, 1.54);
        EXPECT_EQ(stone.symmetry, 8);
        EXPECT_EQ(stone.mirror, 1);
    }
}

// The indexes are far beyond any integer type or the gear. What is checked is that both lines cut
// a tier and that no coefficient is infinite or not a number, not where the facets land.
TEST(TextProject, HugeIndexStillCutsOnTheGear)
{
    Stone stone;
    stone.time_lapse = 0;
    read_text(stone, "y 6 n\na 41 i 1e300 G 1\na 41 i -1e18 G 1");
    EXPECT_EQ(stone.tier_counter, 2);
    for (const Facet* f = stone.first; f; f = f->next)
        EXPECT_TRUE(std::isfinite(f->a) && std::isfinite(f->b) && std::isfinite(f->c));
}

TEST(TextProject, TimeLapseShowsEachLineBeforeApplyingIt)
{
    Stone stone;
    Events events;
    events.attach(stone);
    // A run of draw calls becomes one entry, so the expected list does not depend on how many
    // facets are drawn each time.
    stone.hooks.draw_facet = [&](const Facet&) {
        if (events.seen.empty() || events.seen.back() != "draw")
            events.seen.push_back("draw");
    };
    read_text(stone, "g 64\ny 8 y\na 0 i 0 Z 1\ny 4 y\n\nI 2.42\r\n");
    // The message comes before the line's effect and the status after it. Changing to 4-fold
    // redraws between the two, now that a facet has been cut. A blank line still shows an empty
    // message, and line ends are stripped from what is shown.
    EXPECT_EQ(events.seen, (std::vector<std::string>{
                               "message: g 64", "status: 64 index 0 bot", "message: y 8 y",
                               "status: 8-fold, mirror", "message: a 0 i 0 Z 1", "redraw", "draw",
                               "message: y 4 y", "redraw", "status: 4-fold, mirror",
                               "message: ", "message: I 2.42", "status: R.I. = 2.42", "status: "}));
}

TEST(TextProject, WriterGivesALinePerSetOfATier)
{
    Stone stone;
    stone.time_lapse = 0;
    stone.gear_teeth = 96;
    stone.bottom_index = 0;
    // On 96 teeth an 8-fold step is 12. The girdle at index 3 has copies at 3, 9, 15, 21 and so
    // on, so 3 is written; the tier read at 12 has a copy at 0, so it is written as 0.
    read_text(stone,
              "g 96 0\ny 8 y\n"
              "a 90 i 3 G 1\n"  // girdle: smallest index of 16 copies
              "a -41 i 0 Z -0.9\n"
              "a 37.5 i 92 Z 0.8 n Star\n"  // the named copy's index
              "a -89.5 i 12 G 1.1\n"        // leaning out below the girdle; 8 copies to 0
              "a 0 i 0 Z 0.5\n");
    stone.refractive_index = 2.417;
    EXPECT_EQ(write_text(stone), "g 96 0\n"
                                 "y 8 y\n"
                                 "I 2.417\n"
                                 "a  90.00 i   3.00 G  1.0000\n"
                                 "a -41.00 i   0.00 Z -0.9000\n"
                                 "a  37.50 i  92.00 Z  0.8000 n Star\n"
                                 "a -89.50 i   0.00 G  1.1000\n"
                                 "a   0.00 i   0.00 Z  0.5000\n");

    // The settings changed since the cut: each tier is written under the
    // symmetry that cuts it, and the settings come back at the end.
    stone.symmetry = 4;
    stone.mirror = 0;
    std::string changed = write_text(stone);
    // No setting line contains "a ", so the first match is the first tier line and the last match
    // is the last one. This cuts out the settings at the head and at the tail without repeating
    // the tiers.
    EXPECT_EQ(changed.substr(0, changed.find("a ")), "g 96 0\ny 4 n\nI 2.417\ny 8 y\n");
    EXPECT_EQ(changed.substr(changed.rfind("a ")), "a   0.00 i   0.00 Z  0.5000\ny 4 n\n");

    // A tier whose facets no symmetry makes of one: a line for each.
    Stone uneven;
    // Facets are appended straight into the stone, so their planes need not follow from any
    // symmetry. (0.5, 0, 1) leans by atan(0.5), which two decimals cannot hold, so that angle is
    // written with more digits.
    uneven.symmetry = 1;
    uneven.mirror = 0;
    uneven.tier_counter = 1;
    append_facet(uneven, 0, 1, 1, nullptr);
    append_facet(uneven, 0.5, 0, 1, nullptr);
    uneven.tier_counter = 2;
    append_facet(uneven, 0, 0, -2, nullptr);
    // Back to tier 1 after tier 2 was begun: the last facet is not next to its tier in the list,
    // yet its line is expected with the other tier 1 lines.
    uneven.tier_counter = 1;
    append_facet(uneven, -1, 0, 1, nullptr);
    std::string text = write_text(uneven);
    EXPECT_EQ(text.substr(text.find("a ")), "a  45.00 i   0.00 Z  1.0000\n"
                                            "a 26.56505117708 i  16.00 Z  1.0000\n"
                                            "a  45.00 i  48.00 Z  1.0000\n"
                                            "a   0.00 i   0.00 Z -0.5000\n");
}

// On a coarse gear two decimals of an index would move a plane far off its
// facet: the index keeps its digits, and the tier stays one line.
TEST(TextProject, IndexOffTheGridKeepsItsDigitsAndItsSymmetry)
{
    Stone stone;
    stone.time_lapse = 0;
    // One tooth of four is 90 degrees, so writing 0.12 for 0.123456 would turn the plane by about
    // 0.31 degrees. Each of the two slanted tiers has 4 copies and 4 mirrored ones; with the flat
    // facet that makes 17.
    read_text(stone, "g 4 0\ny 4 y\na -41 i 0.123456 Z -1\na 35 i 0.123456 Z 0.3\na 0 i 0 Z 0.4\n");
    ASSERT_EQ(stone.facet_count, 17);
    const std::string text = write_text(stone);
    Stone back;
    back.time_lapse = 0;
    read_text(back, text);
    EXPECT_EQ(back.facet_count, 17) << text;
    // The extra digits go to the index alone; the angle and the height stay in their short form.
    EXPECT_NE(text.find("a -41.00 i 0.123456 Z -1.0000\n"), std::string::npos) << text;
    EXPECT_EQ(back.symmetry, 4);
    EXPECT_EQ(back.mirror, 1);
}

// Compares two written texts, not the input, whose spacing and choice of index or distance the
// writer may change. Once written, a project must come out the same again.
TEST(TextProject, WrittenProjectReadsBackToTheSameText)
{
    Stone stone;
    stone.time_lapse = 0;
    read_text(stone, "g 64 2\ny 8 y\nI 1.7\n"
                     "a -41 i 0 G 1.02 n P1\na 90 i 2 G 1\na -42 i 2 G 1\n"
                     "a 34.5 i 0 G 1.06\na 0 i 0 Z 0.33\na 21 i 4 G 0.8\n");
    std::string first = write_text(stone);
    Stone again;
    again.time_lapse = 0;
    read_text(again, first);
    EXPECT_EQ(write_text(again), first);
    EXPECT_EQ(again.facet_count, stone.facet_count);
    EXPECT_EQ(again.tier_counter, 6);
}

// Every facet's plane, as a unit normal and a distance over the stone's
// reach, matched one to one.
void expect_same_facets(const Stone& want, const Stone& got, double tolerance)
{
    // Dividing by the largest distance makes the tolerance relative to the stone's size. At a
    // scale of 1e-6 the distances themselves are so small that an absolute tolerance would hide
    // real differences. Every plane needs a normal that is not zero.
    auto planes = [](const Stone& stone) {
        std::vector<std::vector<double>> list;
        double reach = 0;
        for (const Facet* f = stone.first; f; f = f->next)
            reach = std::max(reach, 1 / std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c));
        for (const Facet* f = stone.first; f; f = f->next) {
            double r = std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c);
            list.push_back({f->a / r, f->b / r, f->c / r, 1 / r / reach});
        }
        return list;
    };
    // Equal counts, together with removing each match below, make the pairing one to one. A failed
    // assertion leaves this function but not the test that called it.
    ASSERT_EQ(got.facet_count, want.facet_count);
    std::vector<std::vector<double>> rest = planes(got);
    for (const std::vector<double>& p : planes(want)) {
        auto match = std::find_if(rest.begin(), rest.end(), [&](const std::vector<double>& q) {
            for (int k = 0; k < 4; k++)
                if (std::fabs(p[k] - q[k]) > tolerance)
                    return false;
            return true;
        });
        ASSERT_NE(match, rest.end()) << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
        // Taken out so that two equal planes need two partners; the order of the facets does not
        // matter.
        rest.erase(match);
    }
}

TEST(TextProject, ScaledDesignsReadBackAsTheSamePlanes)
{
    // At 1e-6 a distance of 1.02 becomes 0.00000102, which four decimals would write as zero, so
    // the writer has to keep significant digits rather than decimals.
    for (double factor : {1000.0, 1e-3, 1e-6}) {
        SCOPED_TRACE(factor);
        Stone stone;
        designs::round_brilliant(stone);
        ASSERT_EQ(scale_stone(stone, uniform_scaling(factor)), 1);
        std::string text = write_text(stone);
        Stone back;
        back.time_lapse = 0;
        EXPECT_EQ(read_text(back, text), 0) << text;
        // The planes as the reader cut them: a re-cut from the cube cannot
        // give every one of them a polygon at such sizes.
        expect_same_facets(stone, back, 1e-12);
    }
    // Numbers on the grid stay on it; a distance cut through a point gains
    // the digits that hold it.
    Stone brilliant;
    designs::round_brilliant(brilliant);
    EXPECT_NE(write_text(brilliant).find("a -40.75 i   0.00 G 1.0232111425843 n Main\n"),
              std::string::npos);
}

// Every corner of every facet's ring.
std::vector<Vec3> corners(const Stone& stone)
{
    // A corner appears once for each facet that meets there, so the size of the list also depends
    // on the length of every ring.
    std::vector<Vec3> list;
    for (const Facet* f = stone.first; f; f = f->next)
        for (const Vec3& v : corners(*f))
            list.push_back(v);
    return list;
}

void expect_same_corners(const Stone& want, const Stone& got, double tolerance)
{
    std::vector<Vec3> rest = corners(got);
    ASSERT_EQ(rest.size(), corners(want).size());
    for (const Vec3& p : corners(want)) {
        auto match = std::find_if(rest.begin(), rest.end(), [&](const Vec3& q) {
            // The tolerance is an absolute distance here, unlike in expect_same_facets, so it
            // suits stones of ordinary size.
            return std::hypot(p.x - q.x, p.y - q.y, p.z - q.z) <= tolerance;
        });
        ASSERT_NE(match, rest.end()) << p.x << " " << p.y << " " << p.z;
        rest.erase(match);
    }
}

// Text written, read back and written again, through the binary file on the
// way: the same planes and corners, and the same text.
TEST(TextProject, EveryDesignReadsBackAsItsOwnPlanesAndCorners)
{
    std::vector<std::string> texts;
    // Every file in these folders becomes a case, so each must be a text project that reads
    // without a refused line.
    for (const char* folder : {"/examples", "/tests/files/fixtures"})
        for (const auto& entry : std::filesystem::directory_iterator(SOURCE + folder))
            texts.push_back(read_file(entry.path().string()));
    Stone cut;
    designs::round_brilliant(cut);
    texts.push_back(write_text(cut));
    for (const std::string& design : texts) {
        // The start of the text stands in for the file's name, which is not kept.
        SCOPED_TRACE(design.substr(0, 200));
        Stone stone;
        stone.time_lapse = 0;
        ASSERT_EQ(read_text(stone, design), 0);
        const std::string once = write_text(stone);
        Stone back;
        back.time_lapse = 0;
        ASSERT_EQ(read_text(back, once), 0);
        expect_same_facets(stone, back, 1e-12);
        // Corners are where planes meet, and working them out magnifies rounding, so they get a
        // wider tolerance than the planes.
        expect_same_corners(stone, back, 1e-9);
        Stone binary;
        binary.hooks = silent_hooks();
        // The bytes come from the stone that was read back, not the first one, so the final text
        // has been through both formats.
        ASSERT_EQ(restore_project_bytes(binary, project_bytes(back)), PROJECT_RESTORED);
        EXPECT_EQ(write_text(binary), once);
    }
}

TEST(TextProject, ValuesOutOfRangeAreNotWritten)
{
    Stone stone;
    designs::round_brilliant(stone);
    // Only the last facet is bad. The stream must still be at 0, so the values have to be checked
    // before even the settings are written.
    stone.last->c = std::numeric_limits<double>::infinity();
    FILE* stream = std::tmpfile();
    EXPECT_EQ(write_text_project(stone, stream), TEXT_OUT_OF_RANGE);
    EXPECT_EQ(std::ftell(stream), 0);
    std::fclose(stream);
}

TEST(TextProject, TierIndexAndNameOfEveryCopy)
{
    Stone stone;
    stone.time_lapse = 0;
    read_text(stone, "y 8 y\na 41 i 1 G 1\na 41 i 3 G 1 n Kite\n");
    // The name is stored on one copy alone, yet asking about any of a tier's copies must give the
    // tier's index and name, not that copy's own position.
    for (const Facet* f = stone.first; f; f = f->next) {
        TierIndex t = tier_index_and_name(stone, *f);
        if (f->tier == 1) {
            EXPECT_NEAR(t.index, 1, 1e-9);
            EXPECT_EQ(t.name, "");
        } else {
            EXPECT_NEAR(t.index, 3, 1e-9);
            EXPECT_EQ(t.name, "Kite");
        }
    }
}

}  // namespace
