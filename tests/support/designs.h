// Designs built straight through the engine, for tests and benchmarks.
#pragma once

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "stone/stone.h"

namespace designs {

// Appends the facet of plane a x + b y + c z = 1 and clips it into the stone.
inline void add_plane(Stone& stone, double a, double b, double c)
{
    append_facet(stone, a, b, c, nullptr);
    if (stone.facet_count == 1)
        cube_section(stone, stone.last, false);
    else
        add_facet(stone, stone.last);
}

// The stone cut by the planes of a file of "a b c" lines, as the benchmarks'
// random planes are kept, its cut-off facets removed.
inline void random_planes(Stone& stone, const std::string& path)
{
    std::ifstream in(path);
    double a, b, c;
    while (in >> a >> b >> c) {
        append_facet(stone, a, b, c, nullptr);
        if (stone.facet_count == 1)
            cube_section(stone, stone.last, false);
        else
            add_facet(stone, stone.last);
    }
    purge_cut_off(stone);
}

inline double radians(double degrees)
{
    return degrees * M_PI / 180;
}

// A tier through a point at radius r on the tier's azimuth and height z;
// negative angles are pavilion tiers.
inline void cut_through(Stone& stone, double angle, double index, double r, double z,
                        const char* name = nullptr)
{
    double phi = index * 2 * M_PI / stone.gear_teeth;
    double theta = radians(angle);
    double d = std::sin(theta) * r + std::cos(theta) * z;
    cut_tier(stone, phi, theta, d, name);
}

// The standard round brilliant on a 64 gear, 8-fold with mirror image:
// 57 facets (table, 8 stars, 8 bezels, 16 upper girdles, 8 pavilion mains,
// 16 lower girdles) and 16 girdle facets.
inline void round_brilliant(Stone& stone)
{
    const double girdle = 0.02;  // half the girdle's height
    cut_through(stone, -40.75, 0, 1, -girdle, "Main");
    cut_through(stone, 90, 0, 1, 0, "Girdle");
    cut_through(stone, 90, 4, 1, 0);
    cut_through(stone, -41.8, 2, 1.0196, -girdle, "Lower");
    cut_through(stone, 34.5, 0, 1, girdle, "Bezel");
    cut_through(stone, 0, 0, 0, girdle + 0.43 * std::tan(radians(34.5)), "Table");
    cut_through(stone, 21, 4, 0.6, girdle + 0.43 * std::tan(radians(34.5)), "Star");
    cut_through(stone, 40, 2, 1.0196, girdle, "Upper");
}

// The README's first design, 49 facets: pavilion mains at -41 through the
// culet, two girdle tiers, lower girdles at -42 through the corner where a
// girdle facet's lower edge meets its neighbour, crown mains at 35, a table.
inline void first_design(Stone& stone)
{
    plane_at_point(stone, {0, 0, -1}, 0, -41);
    plane_at_point(stone, {0, 1, 0}, 0, 90);
    plane_at_point(stone, {0.3827, 0.9239, 0}, 4, 90);
    const double edge_x = std::tan(radians(11.25));  // half the girdle facet's width
    plane_at_point(stone, {edge_x, 1, -1 + std::tan(radians(41))}, 2, -42);
    plane_at_point(stone, {0, 1, 0.05}, 0, 35);
    plane_at_point(stone, {0, 0, 0.45}, 0, 0);
}

// A box 2a x 2b x 2c centred on the origin, six facets.
inline void box(Stone& stone, double a, double b, double c)
{
    const double planes[6][3] = {{0, 0, 1 / c},  {0, 0, -1 / c}, {1 / a, 0, 0},
                                 {-1 / a, 0, 0}, {0, 1 / b, 0},  {0, -1 / b, 0}};
    for (const auto& p : planes) {
        append_facet(stone, p[0], p[1], p[2], nullptr);
        if (stone.facet_count == 1)
            cube_section(stone, stone.last, false);
        else
            add_facet(stone, stone.last);
    }
}

// The text project of a design of planes tangent to the unit sphere: a
// girdle, tiers crown and pavilion of the given symmetry on a gear of twice
// it, alternate tiers half a step round, and a table. At high symmetry some
// facets are cut off, as reading reports.
inline std::string sphere_design(int symmetry, int tiers)
{
    std::string text = formatted("g %d 0\ny %d n\nI 1.54\na 90 i 0 G 1\n", 2 * symmetry, symmetry);
    const double step = 90.0 / (tiers + 1);
    for (int k = 1; k <= tiers; k++) {
        const double angle = 90 - k * step, g = 1 / std::sin(radians(angle));
        text += formatted("a %.6f i %d G %.9f\n", angle, k % 2, g);
        text += formatted("a %.6f i %d G %.9f\n", -angle, k % 2, g);
    }
    return text + "a 0 i 0 Z 1\n";
}

}  // namespace designs
