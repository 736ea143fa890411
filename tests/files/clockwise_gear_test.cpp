// A design on a clockwise gear (negative teeth) keeps its planes through a
// text project as one on the usual gear does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "files/files.h"

namespace {

// Tier lines with indexes off the whole numbers, on the gear given.
std::string design(int gear_teeth)
{
    return "g " + std::to_string(gear_teeth) +
           " 0\n"
           "y 8 y\n"
           "I 1.54\n"
           "a -45.00 i 3.50 Z -0.98 n pb\n"
           "a 90.00 i 3.50 G 1.00 n g\n"
           "a 40.00 i 1.25 Z 0.90 n c\n"
           "a 0.00 i 0.00 Z 0.45 n t\n";
}

// The largest difference in unit normal or distance from a plane of one
// stone to the nearest plane of the other.
double plane_difference(const Stone& a, const Stone& b)
{
    double worst = 0;
    for (const Facet* f = a.first; f; f = f->next) {
        const double rf = std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c);
        double nearest = INFINITY;
        for (const Facet* g = b.first; g; g = g->next) {
            const double rg = std::sqrt(g->a * g->a + g->b * g->b + g->c * g->c);
            nearest = std::fmin(
                nearest,
                std::max({std::fabs(f->a / rf - g->a / rg), std::fabs(f->b / rf - g->b / rg),
                          std::fabs(f->c / rf - g->c / rg), std::fabs(1 / rf - 1 / rg)}));
        }
        worst = std::fmax(worst, nearest);
    }
    return worst;
}

TEST(ClockwiseGear, TextProjectKeepsIndexesOffTheWholeNumbers)
{
    std::string tier_lines[2];  // per gear: the text after its g line
    for (int gear_teeth : {96, -96}) {
        SCOPED_TRACE(gear_teeth);
        Stone stone, back;
        stone.time_lapse = back.time_lapse = 0;
        stone.hooks = back.hooks = silent_hooks();
        ASSERT_EQ(read_text_project_text(stone, design(gear_teeth)), 0);
        std::string text;
        ASSERT_TRUE(text_project_text(stone, text));
        ASSERT_EQ(read_text_project_text(back, text), 0) << text;
        EXPECT_EQ(back.facet_count, stone.facet_count);
        EXPECT_LE(plane_difference(stone, back), 1e-12) << text;
        tier_lines[gear_teeth < 0] = text.substr(text.find('\n'));
    }
    // The indexes are held to the same tolerance, so written alike.
    EXPECT_EQ(tier_lines[0], tier_lines[1]);
}

}  // namespace
