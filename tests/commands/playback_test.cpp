// Playback and demonstration in process on the headless host: the paces,
// the labels, Esc, and the polygons the recut gives back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "files/files.h"
#include "platform/platform.h"
#include "tests/support/command_session.h"
#include "tests/support/designs.h"
#include "tests/support/inspect.h"
#include "tests/support/program_run.h"

namespace {

using inspect::corners_of;
using inspect::facets_of;
using inspect::planes_of;

using Rings = std::vector<std::vector<Vec3>>;

// The corners are held by value in list order, so a result taken before a playback still has the
// old polygons to compare by position once the recut has replaced them.
Rings rings_of(const Stone& stone)
{
    Rings rings;
    for (const Facet* f : facets_of(stone))
        rings.push_back(corners_of(*f));
    return rings;
}

// The tolerance is absolute and applies to each coordinate on its own. A NaN coordinate fails the
// comparison, so it matches nothing, not even itself.
bool near(const Vec3& p, const Vec3& q)
{
    return std::fabs(p.x - q.x) <= 1e-12 && std::fabs(p.y - q.y) <= 1e-12 &&
           std::fabs(p.z - q.z) <= 1e-12;
}

// The same corners in the same order, from any starting corner.
bool same_ring(const std::vector<Vec3>& a, const std::vector<Vec3>& b)
{
    // Without this check a shorter ring would pass as equal to a run of corners within a longer
    // one.
    if (a.size() != b.size())
        return false;
    // Two empty rings are equal, but the search below has no start to try and would answer false.
    if (a.empty())
        return true;
    // With a = P,Q,R and b = R,P,Q, start 1 matches: a[0] with b[1], a[1] with b[2], and a[2] with
    // b[(1 + 2) % 3] = b[0]. The direction counts, so a ring of distinct corners running the other
    // way round is refused.
    for (size_t start = 0; start < b.size(); start++) {
        bool all = true;
        for (size_t i = 0; i < a.size() && all; i++)
            all = near(a[i], b[(start + i) % b.size()]);
        if (all)
            return true;
    }
    return false;
}

void expect_same_rings(const Rings& before, const Stone& stone, const std::string& what)
{
    const Rings after = rings_of(stone);
    // Equal counts keep before[i] in range below. A failure here leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(after.size(), before.size()) << what;
    for (size_t i = 0; i < after.size(); i++)
        EXPECT_TRUE(same_ring(before[i], after[i])) << what << ": facet " << i;
}

// Four pavilion and four crown facets.
void eight_facets(Stone& stone)
{
    // Each cut_through below makes four facets with this symmetry, at indexes 0, 16, 32 and 48.
    // The label and timing tests rely on the total of eight and on the pavilion coming first.
    stone.symmetry = 4;
    stone.mirror = 0;
    designs::cut_through(stone, -45, 0, 0, -0.8);
    designs::cut_through(stone, 45, 0, 0, 0.6);
}

// Planes touching the unit sphere, cut in list order: none is cut off.
void random_design(Stone& stone, int count)
{
    std::mt19937 random(300);
    std::normal_distribution<double> normal;
    for (int i = 0; i < count; i++) {
        double a = normal(random), b = normal(random), c = normal(random);
        const double r = std::sqrt(a * a + b * b + c * c);
        // Dividing by r puts each plane at distance 1 from the centre. Its touching point lies
        // inside all the other planes, so it keeps a face whatever is cut later.
        append_facet(stone, a / r, b / r, c / r, nullptr);
        // The first plane has no other to meet, so its polygon comes from the cube. add_facet must
        // stand before the test of i, since it has to run for every later plane; its negative
        // result matters only for the second, which then needs a cube section too.
        if (i == 0 || (add_facet(stone, stone.last) < 0 && i == 1))
            cube_section(stone, stone.last, false);
    }
}

TEST(Playback, RecutGivesBackThePolygonsOfDesignsCutInListOrder)
{
    std::vector<std::pair<std::string, std::function<void(Stone&)>>> designs_to_play;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ORLITH_SOURCE_DIR) + "/examples")) {
        const std::string path = entry.path().string();
        // The path is captured by copy because the design is built after this loop has ended.
        designs_to_play.emplace_back(path, [path](Stone& stone) {
            std::FILE* file = std::fopen(path.c_str(), "r");
            ASSERT_NE(file, nullptr);
            read_text_project(stone, file);
            std::fclose(file);
        });
    }
    designs_to_play.emplace_back("300 random planes",
                                 [](Stone& stone) { random_design(stone, 300); });
    // The second facet misses the first: parallel planes.
    designs_to_play.emplace_back("parallel first two", [](Stone& stone) {
        // A box, 4 high and 2.5 wide. Its second plane cannot meet the first, so it takes the
        // cube_section branch below.
        const double planes[][3] = {{0, 0, 2},     {0, 0, -2},   {1.25, 0, 0},
                                    {-1.25, 0, 0}, {0, 1.25, 0}, {0, -1.25, 0}};
        for (const auto& p : planes) {
            append_facet(stone, p[0], p[1], p[2], nullptr);
            if (stone.facet_count == 1 ||
                (add_facet(stone, stone.last) < 0 && stone.facet_count == 2))
                cube_section(stone, stone.last, false);
        }
    });
    // Two designs are built in, so at least two must have come from the examples folder.
    ASSERT_GE(designs_to_play.size(), 4u);
    for (const auto& [what, design] : designs_to_play) {
        CommandSession s(design);
        Stone& stone = s.program->stone;
        ASSERT_EQ(stone.cutoff_count, 0) << what;
        // same_ring takes two empty rings as equal, so facets without polygons would pass the
        // comparison unnoticed.
        for (const Facet* f : facets_of(stone))
            ASSERT_TRUE(has_polygon(*f)) << what;
        const Rings before = rings_of(stone);
        const auto planes = planes_of(stone);
        s.run("Pn{Enter}{Enter}", 1);
        expect_same_rings(before, stone, what);
        // The planes must be exactly equal, unlike the corners: playback cuts the polygons again
        // but may not alter what they are cut from.
        EXPECT_EQ(planes_of(stone), planes) << what;
        EXPECT_EQ(stone.saved, 0) << what;
    }
}

TEST(Playback, WaitingForAKeyShowsEachFacetsLabel)
{
    for (const char* answer : {"y{Enter}", "Yes{Enter}", "n{Enter}-1{Enter}"}) {
        CommandSession s(eight_facets);
        std::string keys = std::string("P") + answer;
        // Eight facets give seven waits, as none follows the last; its label, a45.00,i48.0, is
        // therefore not among those expected.
        for (int i = 1; i < 8; i++)
            keys += s.snap("next" + std::to_string(i) + ".txt") + "{Enter}";
        s.run(keys + s.snap("done.txt") + ".", 2);
        const char* labels[] = {"a-45.00,i0.0", "a-45.00,i16.0", "a-45.00,i32.0", "a-45.00,i48.0",
                                "a45.00,i0.0",  "a45.00,i16.0",  "a45.00,i32.0"};
        for (int i = 1; i < 8; i++) {
            const std::string snap = "next" + std::to_string(i) + ".txt";
            EXPECT_EQ(s.field(snap, "prompt"), "Next facet <any key>") << answer << i;
            EXPECT_EQ(s.field(snap, "status"), labels[i - 1]) << answer << i;
        }
        EXPECT_EQ(s.field("done.txt", "status"), "") << answer;
        EXPECT_EQ(s.field("done.txt", "prompt"), "") << answer;
    }
}

TEST(Playback, ThePaceInSecondsIsCutToWhatSixteenBitsHold)
{
    const struct {
        const char* answer;
        // The timed pause follows all eight facets, the last included: 1 second gives 8 * 1000 ms,
        // and 1e9 is held to 32767 ms, or 262136 in all. The 999 on top leaves room for the
        // drawing. The bounds are for the clock's own reading, so it must start near zero in each
        // session.
        uint64_t least_ms, most_ms;  // the whole playback of eight facets
    } cases[] = {
        {"{Enter}", 0, 999},
        {"abc{Enter}", 0, 999},
        {"nan{Enter}", 0, 999},
        {"inf{Enter}", 0, 999},
        {"1{Enter}", 8000, 8999},
        {"0.0019{Enter}", 8, 999},  // 1 ms: truncated, not rounded
        {"1e9{Enter}", 8 * 32767, 8 * 32767 + 999},
    };
    for (const auto& c : cases) {
        CommandSession s(eight_facets);
        // Set off first, so that the check at the end catches a playback that leaves it on.
        s.program->stone.time_lapse = 0;
        s.run(std::string("Pn{Enter}") + c.answer, 1);
        EXPECT_GE(clock_ms(), c.least_ms) << c.answer;
        EXPECT_LE(clock_ms(), c.most_ms) << c.answer;
        EXPECT_EQ(s.program->stone.time_lapse, 0) << c.answer;
    }
}

TEST(Playback, DemonstrationEndsWithEscAndLeavesTheDesignAndTimeLapse)
{
    CommandSession s(eight_facets);
    Stone& stone = s.program->stone;
    stone.time_lapse = 0;
    const Rings before = rings_of(stone);
    // The pass takes well under a second; Esc comes during the 5-second pause.
    s.run(std::string("D") + s.snap("asked.txt") + "{Enter}{wait 3000}{Esc}.", 2);
    EXPECT_EQ(s.field("asked.txt", "prompt"), "Pause how many secs between facets?");
    // At least 3000 shows that the demonstration was still going when Esc came; less than 5000
    // shows that Esc broke the pause off, which would otherwise run past that.
    EXPECT_GE(clock_ms(), 3000u);
    EXPECT_LT(clock_ms(), 5000u);
    EXPECT_EQ(stone.time_lapse, 0);
    expect_same_rings(before, stone, "after D");
}

TEST(Playback, TheProgramKeepsTimeLapseOffThroughADemonstrationEndedWithEsc)
{
    TempDir dir;
    // t turns time-lapse off; after D and Esc, t turns it on again.
    const ProgramRun run = run_orlith(dir, "{Enter}a-41{Enter}i0{Enter}t"
                                           "D{Enter}{wait 3000}{Esc}t{snap lapse.txt}Qy{Enter}");
    EXPECT_EQ(run.status, 0);
    // Had the demonstration left time-lapse on, the second t would have turned it off and this
    // message would not appear.
    EXPECT_NE(read_file(dir.file("lapse.txt")).find(field_line("status", "Time-lapse on")),
              std::string::npos);
}

}  // namespace
