// The commands that reshape the stone leave each facet's polygon the face
// its plane cuts from all the planes, as qhull finds it.
#include <gtest/gtest.h>

#include <string>

#include "commands/commands.h"
#include "files/files.h"
#include "listing/listing.h"
#include "tests/support/command_session.h"
#include "tests/support/designs.h"
#include "tests/support/outline_oracle.h"
#include "tests/support/program_run.h"

namespace {

// The first crown main, facing index 0, seen in TOP.
Vec3 on_a_crown_main(const Stone& stone)
{
    for (const Facet* f = stone.first; f; f = f->next)
        if (f->tier == 5)
            return centre_of(*f);
    return {0, 0, 0};
}

TEST(Outlines, ScalingOneSideKeepsThePolygonsOnTheirPlanes)
{
    const struct {
        const char* what;
        std::string keys;
    } cases[] = {
        {"X t from 35 to 33", "Xt{Enter}35{Enter}33{Enter}"},
        {"X t from 35 to 20", "Xt{Enter}35{Enter}20{Enter}"},
        {"X b from 41 to 38", "Xb{Enter}41{Enter}38{Enter}"},
        {"T on a crown main to 33", "{crown}T33{Enter}"},
    };
    for (const auto& c : cases) {
        CommandSession s(designs::first_design);
        std::string keys = c.keys;
        if (keys.rfind("{crown}", 0) == 0)
            keys = s.move_to(VIEW_TOP, on_a_crown_main(s.program->stone)) + keys.substr(7);
        s.run(keys, 1);
        const Stone& stone = s.program->stone;
        EXPECT_EQ(stone.facet_count, 49) << c.what;
        EXPECT_EQ(oracle::first_stale_facet(stone), 0) << c.what;
        EXPECT_TRUE(stone_is_closed(stone)) << c.what;
        // The binary file holds the polygons: what optics and the tool read.
        Stone saved;
        restore_project_bytes(saved, project_bytes(s.program->stone));
        EXPECT_TRUE(stone_is_closed(saved)) << c.what;
        EXPECT_NEAR(stone_volume(saved), stone_volume(stone), 1e-12) << c.what;
    }
}

TEST(Outlines, AGdp3daFilesCornersOffItsPlanesAreCutAfresh)
{
    // A cube of half-size 10 whose corner 4 stands 2 above the top's plane,
    // which the top's first three corners fix.
    const std::string cube = "6,1,8,0,0\n0,64\n0,0\n0,0\n0,0\n0,0\n0,0\n0,0\n"
                             "0,0,0,0,\"CCW\"\n0,0,0,0,\"\"\n0,0,0\n"
                             "10,10,10\n-10,10,10\n-10,-10,10\n10,-10,12\n"
                             "10,10,-10\n-10,10,-10\n-10,-10,-10\n10,-10,-10\n0,0,0,0\n0\n"
                             "1\n2\n3\n4\n1\n999\n5\n6\n7\n8\n5\n999\n1\n4\n8\n5\n1\n999\n"
                             "2\n3\n7\n6\n2\n999\n1\n2\n6\n5\n1\n999\n3\n4\n8\n7\n3\n999\n-1\n";
    TempDir dir;
    write_file(dir.file("cube.gdp"), cube);
    const ProgramRun run = run_orlith(dir, "{Enter}sread.orl{Enter}Q", "cube.gdp");
    ASSERT_EQ(run.status, 0) << run.errors;
    Stone stone;
    ASSERT_EQ(restore_project(stone, dir.file("read.orl")), PROJECT_RESTORED);
    EXPECT_EQ(stone.facet_count, 6);
    EXPECT_TRUE(check_stone(stone));
    EXPECT_EQ(oracle::first_stale_facet(stone), 0);
}

}  // namespace
