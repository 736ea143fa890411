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

}  // namespace
