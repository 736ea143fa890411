// From a facet plane to the angle and index a cutter sets on the machine.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "stone/stone.h"

double index_of_azimuth(const Stone& stone, double phi)
{
    int teeth = std::abs(stone.gear_teeth);
    if (teeth == 0 || !std::isfinite(phi))
        return 0;
    double d = stone.gear_teeth * phi / TWO_PI + stone.bottom_index;
    while (d < 0)
        d += teeth;
    while (d > teeth)
        d -= teeth;
    if (std::fabs(d) < ON_TOOTH_ZERO || std::fabs(d - teeth) < ON_TOOTH_ZERO)
        return 0;
    return d;
}

double facet_azimuth(double a, double b)
{
    double phi = a == 0 && b == 0 ? 0 : std::atan2(a, b);
    return phi < 0 ? phi + TWO_PI : phi;
}

double facet_tilt(double a, double b, double c)
{
    double z = c / std::sqrt(a * a + b * b + c * c);
    if (z > 1 && z < 1.1)  // rounding above 1
        z = 1;
    double theta = std::acos(z);
    return theta > M_PI / 2 ? theta - M_PI : theta;
}

AngleIndex angle_and_index(const Stone& stone, double a, double b, double c)
{
    AngleIndex result{facet_tilt(a, b, c) * 360 / TWO_PI, NO_INDEX};
    if (std::fabs(result.angle) > HORIZONTAL_ANGLE)
        result.index = index_of_azimuth(stone, facet_azimuth(a, b));
    return result;
}

int facet_label(const Stone& stone, const Facet& f)
{
    AngleIndex ai = angle_and_index(stone, f.a, f.b, f.c);
    if (ai.index == NO_INDEX) {
        stone.hooks.show_status("Table");
        return 0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "a%.2f,i%.1f", ai.angle, ai.index);
    stone.hooks.show_status(text);
    return static_cast<int>(ai.index + 0.5);
}

// Girdle facets are never reflected: their c is a rounding residue of either
// sign, and reflecting by its sign would list some of them twice.
double critical_angle_deg(double n)
{
    return std::asin(1 / n) * 180 / M_PI;
}

double listed_index(const Stone& stone, const Facet& f)
{
    double phi = facet_azimuth(f.a, f.b);
    if (is_pavilion(f, GIRDLE_EXCLUSIVE))
        phi = -phi;
    return index_of_azimuth(stone, phi);
}
