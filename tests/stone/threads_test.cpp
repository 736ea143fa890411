// Stones are independent: two cut on two threads at once come out as each
// does alone. Run under a thread sanitizer this also finds shared state.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "stone/stone.h"
#include "tests/support/designs.h"
#include "tests/support/inspect.h"

namespace {

using Polygons = std::vector<std::vector<Vec3>>;

Polygons polygons_of(const Stone& stone)
{
    Polygons polygons;
    for (const Facet* f = stone.first; f; f = f->next)
        polygons.push_back(inspect::corners_of(*f));
    return polygons;
}

bool same(const Polygons& p, const Polygons& q)
{
    if (p.size() != q.size())
        return false;
    for (size_t i = 0; i < p.size(); i++) {
        if (p[i].size() != q[i].size())
            return false;
        for (size_t k = 0; k < p[i].size(); k++)
            if (p[i][k].x != q[i][k].x || p[i][k].y != q[i][k].y || p[i][k].z != q[i][k].z)
                return false;
    }
    return true;
}

// Cuts the design afresh `times` times, each time into a new stone, and
// counts the cuts that differ from the reference.
int cut_repeatedly(const std::function<void(Stone&)>& design, const Polygons& reference, int times)
{
    int differing = 0;
    for (int i = 0; i < times; i++) {
        Stone stone;
        design(stone);
        differing += !same(polygons_of(stone), reference);
    }
    return differing;
}

}  // namespace

TEST(Threads, TwoStonesCutAtOnceComeOutAsEachAlone)
{
    const std::function<void(Stone&)> brilliant = designs::round_brilliant;
    const std::function<void(Stone&)> random = [](Stone& stone) {
        designs::random_planes(stone, ORLITH_SOURCE_DIR "/bench/data/random-100.planes");
    };
    Polygons brilliant_alone, random_alone;
    {
        Stone stone;
        brilliant(stone);
        brilliant_alone = polygons_of(stone);
        ASSERT_EQ(brilliant_alone.size(), 73u);
    }
    {
        Stone stone;
        random(stone);
        random_alone = polygons_of(stone);
        ASSERT_GT(random_alone.size(), 50u);
    }
    int brilliant_differing = -1, random_differing = -1;
    std::thread first(
        [&] { brilliant_differing = cut_repeatedly(brilliant, brilliant_alone, 40); });
    std::thread second([&] { random_differing = cut_repeatedly(random, random_alone, 10); });
    first.join();
    second.join();
    EXPECT_EQ(brilliant_differing, 0);
    EXPECT_EQ(random_differing, 0);
}
