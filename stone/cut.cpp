// Cutting one tier all round the stone, as the index gear repeats it.
#include <cmath>
#include <vector>

#include "stone/stone.h"

// A tilt below this is a table or culet: one facet, azimuth 0.
constexpr double HORIZONTAL_TILT = 0.001;
// Only the copy this close to the given azimuth carries the tier's name.
constexpr double SAME_AZIMUTH = 0.001;
// An azimuth within this fraction of a half step of a mirror line is on it.
constexpr double MIRROR_LINE = 0.01;

bool on_mirror_line(double phi, double h)
{
    if (h == 0)
        return false;
    if (phi == h)
        return true;
    double q = std::fabs(phi) / std::fabs(h);
    double r = q - std::trunc(q);
    return r < MIRROR_LINE || r > 1 - MIRROR_LINE;
}

void snap_to_gear(const Stone& stone, double& psi)
{
    int n_teeth = stone.gear_teeth;
    int teeth = std::abs(n_teeth);
    if (teeth == 0 || stone.symmetry == 0 || teeth % stone.symmetry == 0)
        return;
    bool flip = stone.mirror && psi > M_PI;
    if (flip)
        psi = TWO_PI - psi;
    double t = psi * n_teeth / TWO_PI + stone.bottom_index;
    while (t < 0)
        t += teeth;
    int tooth = static_cast<int>(t + 0.5);
    psi = (tooth - stone.bottom_index) * TWO_PI / n_teeth;
    while (psi < 0)
        psi += TWO_PI;
    while (psi > TWO_PI)
        psi -= TWO_PI;
    if (flip)
        psi = TWO_PI - psi;
}

// The azimuth of copy i of the tier, its reflection when s is 0 and mirrors 1.
static double copy_azimuth(const Stone& stone, double phi, double step, int mirrors, int i, int s)
{
    double psi = mirrors ? phi * (2 * s - 1) + i * step : phi + i * step;
    while (psi < 0)
        psi += TWO_PI;
    snap_to_gear(stone, psi);
    return psi;
}

// A plane too close to the centre, or too far, for its numbers to hold.
static AddResult refuse_plane(Stone& stone)
{
    stone.hooks.show_message("Can't make facet: through center");
    return ADD_REFUSED;
}

std::vector<TierCopy> tier_copies(const Stone& stone, double phi, double theta, double d)
{
    double reach = std::sin(theta) / d;
    double cz = std::cos(theta) / d;
    double step = TWO_PI / stone.symmetry;
    int copies = stone.symmetry;
    // Whole turns are dropped first: the copies' loops below add one turn at
    // a time. Azimuths within one turn are unchanged by this.
    phi = std::fmod(phi, TWO_PI);
    if (phi < 0)
        phi += TWO_PI;
    if (std::fabs(theta) < HORIZONTAL_TILT) {
        phi = 0;
        copies = 1;
    }
    int mirrors = on_mirror_line(phi, step / 2) || !stone.mirror ? 0 : 1;
    std::vector<TierCopy> planes;
    for (int i = 0; i < copies; i++) {
        for (int s = 0; s <= mirrors; s++) {
            double psi = copy_azimuth(stone, phi, step, mirrors, i, s);
            planes.push_back({{std::sin(psi) * reach, std::cos(psi) * reach, cz},
                              std::fabs(psi - phi) < SAME_AZIMUTH});
        }
    }
    return planes;
}

AddResult cut_tier(Stone& stone, double phi, double theta, double d, const char* name)
{
    if (!std::isfinite(phi))
        return refuse_plane(stone);
    return cut_copies(stone, tier_copies(stone, phi, theta, d), name);
}

// A stone narrower by this share than the width its merge distance was set
// for is cut again: the first tier of a stone far smaller than the block would
// otherwise be merged away at the block's merge distance.
constexpr double NARROWER = 0.02;
// Each pass can only narrow the stone further; a few settle it.
constexpr int NARROWING_PASSES = 4;

// True when some facet has a polygon: a stone merged away has none, and no
// width to measure.
static bool any_polygon(const Stone& stone)
{
    for (const Facet* f = stone.first; f; f = f->next)
        if (f->tier >= 0 && has_polygon(*f))
            return true;
    return false;
}

static AddResult recut_if_narrower(Stone& stone, AddResult result)
{
    for (int pass = 0; pass < NARROWING_PASSES; pass++) {
        // Cut without merging, a stone merged away keeps the width it has.
        const bool merged_away = !any_polygon(stone);
        if (merged_away) {
            stone.merge_distance = 0;
            recut_outlines(stone);
        }
        const double narrower = width_merge_distance(stone);
        if (!merged_away && narrower >= stone.merge_distance * (1 - NARROWER))
            break;
        stone.merge_distance = narrower;
        recut_outlines(stone);
        // A facet cut off still cut the stone when it came.
        result = has_polygon(*stone.last) || stone.last->status == -1 ? ADD_CUT : ADD_MISSED;
    }
    return result;
}

AddResult cut_copies(Stone& stone, const std::vector<TierCopy>& copies, const char* name)
{
    // The facet and tier counts are 16-bit: a tier they cannot count is not
    // cut (a tier number that wrapped would leave it out of every clip).
    if (stone.facet_count + static_cast<int>(copies.size()) > INT16_MAX) {
        stone.hooks.show_message("Too many facets");
        return ADD_REFUSED;
    }
    if (stone.tier_counter == INT16_MAX) {
        stone.hooks.show_message("Too many tiers");
        return ADD_REFUSED;
    }
    for (const TierCopy& copy : copies)
        if (!plane_is_sound(copy.plane.x, copy.plane.y, copy.plane.z))
            return refuse_plane(stone);
    stone.tier_counter++;
    if (!any_polygon(stone))
        stone.merge_distance = width_merge_distance(stone);
    AddResult result = ADD_CUT;
    for (const TierCopy& copy : copies) {
        append_facet(stone, copy.plane.x, copy.plane.y, copy.plane.z, copy.named ? name : nullptr);
        result = insert_facet(stone, stone.last);
    }
    return recut_if_narrower(stone, result);
}
