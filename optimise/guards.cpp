// The rails a cutter keeps a design within while it is searched, read on
// each cut candidate before it is traced, and the one score of a candidate
// that cannot be cut.
#include <algorithm>
#include <cmath>
#include <limits>

#include "listing/listing.h"
#include "optimise/optimise.h"

// Failing by one unit (a degree, a width, a whole facet) costs one figure's
// whole range: steep enough that the search turns back, and a shallow
// failure still scores above a deep one.
constexpr double REFUSED_SLOPE = 100;
// How near its bound a rail's value touches it: the search's angle
// resolution; for a proportion what that moves a tier's meet by, about
// 1e-3 of the width; for the area the bound itself.
constexpr double TOUCH_ANGLE = ANGLE_TOLERANCE, TOUCH_PROPORTION = 1e-3, TOUCH_AREA = 0;
constexpr double NO_BOUND = std::numeric_limits<double>::infinity();
// A value this near its bound keeps it: a tier's angle read back from its
// planes, cut at the bound, differs from it by rounding alone.
constexpr double RAIL_ROUNDING = 1e-9;

bool held_proportion(const Stone& stone, const std::string& key, double& value)
{
    const Proportions p = stone_proportions(stone);
    if (!p.shown)
        return false;
    struct Key {
        const char* name;
        double part;
        bool shown;
    };
    const Key keys[] = {{"tw", p.table, p.table_shown},
                        {"cw", p.crown, p.crown_shown},
                        {"pw", p.pavilion, p.pavilion_shown},
                        {"hw", p.height, p.height_shown}};
    for (const Key& k : keys)
        if (key == k.name) {
            value = k.part / p.width;
            return k.shown;
        }
    return false;
}

static double facet_area(const Facet& f)
{
    Vec3 sum = {0, 0, 0};
    for (const PolygonEdge& e : edges(f)) {
        const Vec3 &v = e.from, &w = e.to;
        sum.x += v.y * w.z - v.z * w.y;
        sum.y += v.z * w.x - v.x * w.z;
        sum.z += v.x * w.y - v.y * w.x;
    }
    return std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z) / 2;
}

Guards start_guards(const Stone& start, const RecutPlan& plan, double refractive_index,
                    double margin, const std::vector<Hold>& holds)
{
    Guards guards;
    const double critical = std::asin(1 / refractive_index) * 180 / M_PI;
    for (const RecutTier& tier : plan.tiers) {
        const double steepness = std::fabs(tier.angle);
        if (tier.side < 0 && !tier.horizontal && !tier.kept && steepness > critical)
            guards.floors.push_back(
                {tier.tier, tier_label(tier), std::fmin(steepness, critical + margin)});
    }
    guards.holds = holds;
    for (const char* key : {"tw", "cw"}) {
        double value;
        const bool given =
            std::any_of(holds.begin(), holds.end(), [&](const Hold& h) { return h.key == key; });
        if (!given && held_proportion(start, key, value))
            guards.holds.push_back(
                {key, value * (1 - DEFAULT_HOLD_SHARE), value * (1 + DEFAULT_HOLD_SHARE)});
    }
    for (const Facet* f = start.first; f; f = f->next)
        if (has_polygon(*f)) {
            guards.facet_tiers.push_back(f->tier);
            guards.start_areas.push_back(facet_area(*f));
        }
    return guards;
}

static RailReading reading(int rail, const std::string& what, double low, double high, double value,
                           double touch)
{
    double excess = value < low ? low - value : value > high ? value - high : 0;
    if (excess < RAIL_ROUNDING)
        excess = 0;
    const bool touches = excess > 0 || value <= low + touch || value >= high - touch;
    return {rail, what, low, high, value, excess, touches};
}

// The least steepness of the tier's facets (degrees); 90 when it has none.
static double least_steepness(const Stone& cut, int16_t tier)
{
    double least = 90;
    for (const Facet* f = cut.first; f; f = f->next)
        if (has_polygon(*f) && f->tier == tier)
            least = std::fmin(least, std::fabs(angle_and_index(cut, f->a, f->b, f->c).angle));
    return least;
}

// The smallest share of its start area any facet keeps; facets of a tier
// are taken in their order, and one the cut has lost keeps none.
static double least_area_share(const Guards& guards, const Stone& cut)
{
    std::vector<std::vector<double>> areas;  // per tier: the cut's facets' areas in order
    for (const Facet* f = cut.first; f; f = f->next)
        if (has_polygon(*f) && f->tier > 0) {
            if (static_cast<size_t>(f->tier) >= areas.size())
                areas.resize(f->tier + 1);
            areas[f->tier].push_back(facet_area(*f));
        }
    std::vector<size_t> next(areas.size(), 0);
    double least = 1;
    for (size_t i = 0; i < guards.start_areas.size(); i++) {
        const size_t tier = static_cast<size_t>(std::max<int16_t>(0, guards.facet_tiers[i]));
        double area = 0;
        if (tier < areas.size() && next[tier] < areas[tier].size())
            area = areas[tier][next[tier]++];
        if (guards.start_areas[i] > 0)
            least = std::fmin(least, area / guards.start_areas[i]);
    }
    return least;
}

std::vector<RailReading> read_rails(const Guards& guards, const Stone& cut)
{
    std::vector<RailReading> readings;
    for (const AngleFloor& floor : guards.floors)
        readings.push_back(reading(RAIL_CRITICAL, floor.label, floor.least, 90,
                                   least_steepness(cut, floor.tier), TOUCH_ANGLE));
    for (const Hold& hold : guards.holds) {
        double value = 0;  // a proportion the cut has lost is none
        held_proportion(cut, hold.key, value);
        readings.push_back(
            reading(RAIL_HOLD, hold.key, hold.low, hold.high, value, TOUCH_PROPORTION));
    }
    if (!guards.start_areas.empty())
        readings.push_back(reading(RAIL_AREA, "", LEAST_AREA_SHARE, NO_BOUND,
                                   least_area_share(guards, cut), TOUCH_AREA));
    return readings;
}

double rails_failure(const std::vector<RailReading>& readings)
{
    double failure = 0;
    for (const RailReading& r : readings)
        failure += r.excess;
    return failure;
}

double see_through_excess(const Guards& guards, const TiltFigures& start,
                          const TiltFigures& figures, double tolerance)
{
    if (guards.see_through_slack < 0)
        return 0;
    double excess = 0;
    for (size_t i = 0; i < figures.tilts.size() && i < start.tilts.size(); i++)
        excess += std::fmax(0, figures.tilts[i].see_through - start.tilts[i].see_through -
                                   guards.see_through_slack - tolerance);
    return excess;
}

double refused_merit(const Search& search, double failure)
{
    return nothing_scored(search) - REFUSED_SLOPE * failure;
}
