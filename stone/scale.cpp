// Scaling the stone, renumbering its tiers and sorting the facet list. Planes
// and corners are transformed in place; scaling one side alone marks the
// polygons stale for rebuild_stale.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "stone/stone.h"

// Two facets share a tier when their c values and horizontal reaches differ by less.
constexpr double RETIER_TOLERANCE = 0.0005;
// Positions within a tier run from 0 to POSITIONS - 1.
constexpr int POSITIONS = 510;

// Girdle facets are z-scaled only when both sides are: their corners lie on the
// girdle's side of the reference plane, so leaving them keeps the girdle joined
// to crown and pavilion whatever the sign of the rounding residue in c.
static bool z_scaled(const Facet& f, bool top, bool bottom)
{
    if (top != bottom && is_girdle(f, GIRDLE_INCLUSIVE))
        return false;
    return (top && f.c >= 0) || (bottom && f.c <= 0);
}

// Scales f's plane and corners when apply is set; true when every result is
// one the stone can hold.
static bool scale_facet(Facet& f, const Scaling& k, bool apply)
{
    bool scale_z = z_scaled(f, k.top, k.bottom);
    double fx = k.x ? k.kx : 1, fy = k.y ? k.ky : 1, fz = scale_z ? k.kz : 1;
    if (!plane_is_sound(f.a / fx, f.b / fy, f.c / fz))
        return false;
    if (apply) {
        f.a /= fx;
        f.b /= fy;
        f.c /= fz;
        // A plane across an edge is scaled as its facet is.
        for (Vec3& n : f.edge_planes) {
            const bool its_z = (k.top && n.z >= 0) || (k.bottom && n.z <= 0);
            n = {n.x / fx, n.y / fy, its_z ? n.z / k.kz : n.z};
        }
    }
    for (Vec3& v : corners(f)) {
        if (!corner_is_sound(v.x * fx, v.y * fy, v.z * fz))
            return false;
        if (apply)
            v = {v.x * fx, v.y * fy, v.z * fz};
    }
    return true;
}

bool scale_stone(Stone& stone, const Scaling& k)
{
    if ((k.x && k.kx == 0) || (k.y && k.ky == 0) || ((k.top || k.bottom) && k.kz == 0))
        return false;
    bool one_side = k.top != k.bottom;
    double s = 0;
    if (one_side) {
        Extents e = stone_extents(stone);
        s = k.top ? e.crown_bottom : e.pavilion_top;
        // No corner on that side: there is no girdle edge to scale about.
        if (std::fabs(s) >= 1e10)
            s = 0;
        if (s != 0 && !translate_z(stone, s))
            return false;
    }
    bool sound = true;
    for (Facet* f = stone.first; f && sound; f = f->next)
        sound = f->tier < 0 || scale_facet(*f, k, false);
    if (sound) {
        for (Facet* f = stone.first; f; f = f->next) {
            if (f->tier < 0)
                continue;
            scale_facet(*f, k, true);
            // One side moves and the girdle stays: where they meet, the
            // polygons no longer follow the planes.
            if (one_side)
                f->status = 1;
        }
        forget_bounds(stone);
        // One side alone is cut again; otherwise what the merges moved
        // grows with the stone.
        if (one_side)
            stone.merge_distance = width_merge_distance(stone);
        else
            stone.merge_distance *= std::max({k.x ? std::fabs(k.kx) : 1, k.y ? std::fabs(k.ky) : 1,
                                              k.top ? std::fabs(k.kz) : 1});
        if (k.retier) {
            stone.hooks.show_status("Re-tier...");
            retier(stone);
            stone.hooks.show_status("Done");
        }
    }
    if (s != 0)
        translate_z(stone, -s);
    return sound;
}

// The facets in list order; a count that disagrees with facet_count is shown
// with message and repaired.
static std::vector<Facet*> facet_table(Stone& stone, const char* message)
{
    std::vector<Facet*> table;
    for (Facet* f = stone.first; f; f = f->next)
        table.push_back(f);
    if (static_cast<int>(table.size()) != stone.facet_count) {
        stone.hooks.show_message(message);
        stone.facet_count = static_cast<int16_t>(table.size());
    }
    return table;
}

void retier(Stone& stone)
{
    std::vector<Facet*> table = facet_table(stone, "Facets miscounted");
    std::vector<double> reach;
    for (Facet* f : table) {
        reach.push_back(std::hypot(f->a, f->b));
        f->tier = -1;
    }
    stone.tier_counter = 0;
    for (size_t i = 0; i + 1 < table.size(); i++) {
        if (table[i]->tier != -1)
            continue;
        int16_t tier = static_cast<int16_t>(stone.tier_counter + 1);
        table[i]->tier = tier;
        for (size_t j = i + 1; j < table.size(); j++) {
            if (table[j]->tier == -1 && std::fabs(table[j]->c - table[i]->c) < RETIER_TOLERANCE &&
                std::fabs(reach[j] - reach[i]) < RETIER_TOLERANCE)
                table[j]->tier = tier;
        }
        stone.tier_counter++;
    }
    if (!table.empty() && table.back()->tier == -1)
        table.back()->tier = ++stone.tier_counter;
    sort_facets(stone);
}

// The facet's listed index scaled to a whole number from 0 to POSITIONS - 1.
static int tier_position(const Stone& stone, const Facet& f)
{
    return static_cast<int>(listed_index(stone, f) * POSITIONS / std::abs(stone.gear_teeth));
}

void sort_facets(Stone& stone)
{
    std::vector<Facet*> table = facet_table(stone, "facets miscounted");
    if (table.empty())
        return;
    std::vector<std::pair<int, int>> key;  // (tier, position)
    for (Facet* f : table)
        key.emplace_back(f->tier, tier_position(stone, *f));
    // The exchange sort fixes the order of equal keys, which files then keep.
    for (size_t i = 0; i + 1 < table.size(); i++) {
        for (size_t j = i + 1; j < table.size(); j++) {
            if (key[i] > key[j]) {
                std::swap(key[i], key[j]);
                std::swap(table[i], table[j]);
            }
        }
    }
    for (size_t i = 0; i < table.size(); i++) {
        table[i]->prev = i ? table[i - 1] : nullptr;
        table[i]->next = i + 1 < table.size() ? table[i + 1] : nullptr;
    }
    stone.first = table.front();
    stone.last = table.back();
    forget_order(stone);
}
