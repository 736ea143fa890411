// orlith-tool diff: two designs tier by tier, their proportions, their meets
// and, when asked, their face-up figures side by side.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "listing/listing.h"
#include "tool/tool.h"

using json = nlohmann::ordered_json;

// Angles this close (degrees) are one: a text project reads back within
// 1e-12, far below any angle a machine sets.
constexpr double SAME_ANGLE = 1e-6;
// Indexes this close (teeth) are one tooth.
constexpr double SAME_INDEX = 1e-6;
// Distances this close (units of the first design's width) are one: a text
// project's six decimals round them by 5e-7 stone units, and 1e-5 of a 10 mm
// stone is 0.1 micrometre.
constexpr double SAME_DISTANCE = 1e-5;
// A girdle tier stands this close to 90 degrees.
constexpr double GIRDLE_ANGLE = 90 - 1e-6;

namespace {

// One tier of a design as diff compares it.
struct DiffTier {
    int16_t tier;                 // its number in the design
    std::string name;             // empty when no facet of the tier is named
    char section;                 // 'P', 'C' or 'G'
    double angle;                 // degrees, negative on the pavilion
    std::vector<double> indexes;  // as the listing shows them, ascending
    double distance;              // of its first facet's plane from the centre, stone units
    int match = -1;               // place of the same tier in the other design
};

// The tiers in the order of their first facet, and per facet its tier's place.
void diff_tiers(const Stone& stone, std::vector<DiffTier>& tiers, std::vector<int>& facet_tier)
{
    std::map<int16_t, int> place;
    for (const Facet* f = stone.first; f; f = f->next) {
        auto found = place.find(f->tier);
        if (found == place.end()) {
            AngleIndex ai = angle_and_index(stone, f->a, f->b, f->c);
            DiffTier t;
            t.tier = f->tier;
            t.name = tier_index_and_name(stone, *f).name;
            t.angle = ai.angle;
            t.section = ai.angle >= GIRDLE_ANGLE ? 'G' : f->c < 0 ? 'P' : 'C';
            t.distance = 1 / std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c);
            found = place.emplace(f->tier, static_cast<int>(tiers.size())).first;
            tiers.push_back(t);
        }
        tiers[found->second].indexes.push_back(listed_index(stone, *f));
        facet_tier.push_back(found->second);
    }
    for (DiffTier& t : tiers)
        std::sort(t.indexes.begin(), t.indexes.end());
}

bool same_indexes(const DiffTier& p, const DiffTier& q)
{
    if (p.indexes.size() != q.indexes.size())
        return false;
    for (size_t i = 0; i < p.indexes.size(); i++)
        if (std::fabs(p.indexes[i] - q.indexes[i]) > SAME_INDEX)
            return false;
    return true;
}

bool same_angle(const DiffTier& p, const DiffTier& q)
{
    return std::fabs(p.angle - q.angle) <= SAME_ANGLE;
}

int name_count(const std::vector<DiffTier>& tiers, const std::string& name)
{
    return static_cast<int>(std::count_if(tiers.begin(), tiers.end(),
                                          [&](const DiffTier& t) { return t.name == name; }));
}

// Pairs each unmatched tier of a with the first unmatched one of b that rule
// takes for the same.
template <typename Rule>
void match_by(std::vector<DiffTier>& a, std::vector<DiffTier>& b, Rule rule)
{
    for (size_t i = 0; i < a.size(); i++)
        for (size_t j = 0; a[i].match < 0 && j < b.size(); j++)
            if (b[j].match < 0 && rule(a[i], b[j])) {
                a[i].match = static_cast<int>(j);
                b[j].match = static_cast<int>(i);
            }
}

// By a name each design gives one tier alone; then the same number, angle
// and index set (a tier left as it was); then the same angle and index set
// under another number (a re-cut numbers its tiers anew); then the number
// with the index set, and the number alone, on one side of the girdle.
void match_tiers(std::vector<DiffTier>& a, std::vector<DiffTier>& b)
{
    match_by(a, b, [&](const DiffTier& p, const DiffTier& q) {
        return !p.name.empty() && p.name == q.name && name_count(a, p.name) == 1 &&
               name_count(b, q.name) == 1;
    });
    match_by(a, b, [](const DiffTier& p, const DiffTier& q) {
        return p.tier == q.tier && same_angle(p, q) && same_indexes(p, q);
    });
    match_by(a, b, [](const DiffTier& p, const DiffTier& q) {
        return p.section == q.section && same_angle(p, q) && same_indexes(p, q);
    });
    match_by(a, b, [](const DiffTier& p, const DiffTier& q) {
        return p.tier == q.tier && p.section == q.section && same_indexes(p, q);
    });
    match_by(a, b, [](const DiffTier& p, const DiffTier& q) {
        return p.tier == q.tier && p.section == q.section;
    });
}

// What differs between a tier and its match: "angle", "indexes", "distance".
std::vector<std::string> tier_changes(const DiffTier& p, const DiffTier& q, double width)
{
    std::vector<std::string> changes;
    if (!same_angle(p, q))
        changes.push_back("angle");
    if (!same_indexes(p, q))
        changes.push_back("indexes");
    if (std::fabs(p.distance - q.distance) > SAME_DISTANCE * width)
        changes.push_back("distance");
    return changes;
}

std::string tier_label(const DiffTier& t)
{
    return t.name.empty() ? formatted("%d", t.tier) : t.name;
}

// The indexes as the listing gives them; a horizontal tier as "Table" or "Culet".
std::string index_text(const DiffTier& t)
{
    if (std::fabs(t.angle) <= SAME_ANGLE)
        return t.section == 'P' ? "Culet" : "Table";
    std::string text;
    for (double index : t.indexes) {
        if (!text.empty())
            text += '-';
        text += formatted("%g", index);
    }
    return text;
}

json tier_json(const DiffTier& t)
{
    return {{"tier", t.tier},
            {"name", t.name.empty() ? json(nullptr) : json(t.name)},
            {"angle", t.angle},
            {"indexes", t.indexes},
            {"distance", t.distance}};
}

// A meet as diff compares it: per facet its tier's pair (the place in a, or
// beyond a's tiers for one of b alone) and its index, ascending.
using MeetKey = std::vector<std::pair<int, long>>;

// Indexes as meet keys: thousandths of a tooth.
constexpr double INDEX_KEY = 1000;

std::vector<MeetKey> meet_keys(const Stone& stone, const std::vector<DiffTier>& tiers,
                               const std::vector<int>& facet_tier, bool first, size_t a_count)
{
    std::vector<const Facet*> facets;
    for (const Facet* f = stone.first; f; f = f->next)
        facets.push_back(f);
    std::vector<MeetKey> keys;
    for (const Meet& meet : stone_meets(stone)) {
        MeetKey key;
        for (int i : meet.facets) {
            const int t = facet_tier[i];
            int pair = first ? t : tiers[t].match;
            if (pair < 0)
                pair = static_cast<int>(a_count) + t;  // a tier of b alone
            key.push_back({pair, std::lround(listed_index(stone, *facets[i]) * INDEX_KEY)});
        }
        std::sort(key.begin(), key.end());
        keys.push_back(key);
    }
    return keys;
}

// The tier of a meet key's pair in its design (in_a: the first).
const DiffTier& meet_tier(int pair, const std::vector<DiffTier>& a, const std::vector<DiffTier>& b,
                          bool in_a)
{
    if (pair >= static_cast<int>(a.size()))
        return b[pair - static_cast<int>(a.size())];
    return in_a ? a[pair] : b[a[pair].match];
}

// "NAME NAME ...": the tiers of a meet, each once, in its design.
std::string meet_tiers_text(const MeetKey& key, const std::vector<DiffTier>& a,
                            const std::vector<DiffTier>& b, bool in_a)
{
    std::vector<std::string> names;
    for (const auto& [pair, index] : key) {
        const DiffTier& t = meet_tier(pair, a, b, in_a);
        if (std::find(names.begin(), names.end(), tier_label(t)) == names.end())
            names.push_back(tier_label(t));
    }
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

json meet_json(const MeetKey& key, const std::vector<DiffTier>& a, const std::vector<DiffTier>& b,
               bool in_a)
{
    json facets = json::array();
    for (const auto& [pair, index] : key)
        facets.push_back(
            {{"tier", tier_label(meet_tier(pair, a, b, in_a))}, {"index", index / INDEX_KEY}});
    return facets;
}

// The design at path, closed when its figures are wanted.
int read_for_diff(const ToolArguments& args, const std::string& path, bool optics, Stone& stone)
{
    ToolArguments one = args;
    one.files = {path};
    return optics ? read_closed_design(stone, one)
                  : read_design(stone, path, option(args, "--from"));
}

// The text lines of the comparison, as the listing lays them out.
const char* const INDENT = "        ";

void print_tier_line(const DiffTier& t, const char* lead)
{
    std::printf("%s%s%-3s %6.2f  %s\n", INDENT, lead, printable(tier_label(t)).c_str(),
                std::fabs(t.angle), index_text(t).c_str());
}

struct ProportionRow {
    const char* key;    // as info gives it
    const char* label;  // as the listing shows it
};
const ProportionRow PROPORTION_ROWS[] = {
    {"lw", "L/W"}, {"tw", "T/W"}, {"tl", "T/L"}, {"pw", "P/W"},          {"cw", "C/W"},
    {"hw", "H/W"}, {"ph", "P/H"}, {"ch", "C/H"}, {"vol_w3", "Vol./W^3"},
};

std::string proportion_text(const json& value)
{
    return value.is_null() ? "-" : formatted("%.3f", value.get<double>());
}

// Two designs compared.
struct Comparison {
    std::vector<DiffTier> a, b;           // each design's tiers, matched
    double width = 0;                     // the first design's, for the distances
    json proportions = json::object();    // per figure: [A's, B's]
    std::vector<MeetKey> only_a, only_b;  // meets one design has and the other lacks
    bool optics = false;                  // the figures were asked for
    FaceUpFigures figures[2];             // at tilt 0, each at its own R.I.
};

// Meets of one list that the other lacks.
std::vector<MeetKey> missing_from(const std::vector<MeetKey>& keys,
                                  const std::vector<MeetKey>& other)
{
    const std::set<MeetKey> present(other.begin(), other.end());
    std::vector<MeetKey> missing;
    for (const MeetKey& key : keys)
        if (!present.count(key))
            missing.push_back(key);
    return missing;
}

void compare(const Stone (&stones)[2], bool optics, Comparison& c)
{
    std::vector<int> a_facets, b_facets;
    diff_tiers(stones[0], c.a, a_facets);
    diff_tiers(stones[1], c.b, b_facets);
    match_tiers(c.a, c.b);
    c.width = stone_width(stones[0]);
    json proportions[2];
    for (int k = 0; k < 2; k++)
        proportions_info(stones[k], proportions[k]);
    for (const ProportionRow& row : PROPORTION_ROWS)
        c.proportions[row.key] = {proportions[0][row.key], proportions[1][row.key]};
    const std::vector<MeetKey> meets_a = meet_keys(stones[0], c.a, a_facets, true, c.a.size());
    const std::vector<MeetKey> meets_b = meet_keys(stones[1], c.b, b_facets, false, c.a.size());
    c.only_a = missing_from(meets_a, meets_b);
    c.only_b = missing_from(meets_b, meets_a);
    c.optics = optics;
    if (optics)
        for (int k = 0; k < 2; k++) {
            FaceUp settings;
            settings.refractive_index = stones[k].refractive_index;
            face_up_figures(optics_planes(stones[k]), settings, c.figures[k]);
        }
}

bool changed(const Comparison& c, const DiffTier& t)
{
    return t.match >= 0 && !tier_changes(t, c.b[t.match], c.width).empty();
}

void print_json(const Comparison& c, const ToolArguments& args)
{
    json added = json::array(), removed = json::array(), changes = json::array();
    for (const DiffTier& t : c.a)
        if (t.match < 0)
            removed.push_back(tier_json(t));
    for (const DiffTier& t : c.b)
        if (t.match < 0)
            added.push_back(tier_json(t));
    for (const DiffTier& t : c.a)
        if (changed(c, t))
            changes.push_back({{"a", tier_json(t)},
                               {"b", tier_json(c.b[t.match])},
                               {"changes", tier_changes(t, c.b[t.match], c.width)}});
    json only_a = json::array(), only_b = json::array();
    for (const MeetKey& key : c.only_a)
        only_a.push_back(meet_json(key, c.a, c.b, true));
    for (const MeetKey& key : c.only_b)
        only_b.push_back(meet_json(key, c.a, c.b, false));
    json j = {{"a", args.files[0]},
              {"b", args.files[1]},
              {"same", added.empty() && removed.empty() && changes.empty() && only_a.empty() &&
                           only_b.empty()},
              {"added", added},
              {"removed", removed},
              {"changed", changes},
              {"proportions", c.proportions},
              {"meets_only_a", only_a},
              {"meets_only_b", only_b}};
    if (c.optics)
        j["optics"] = {{"a", figures_json(c.figures[0])}, {"b", figures_json(c.figures[1])}};
    std::fputs((j.dump(2, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
}

// A section's title, then its lines, or "none".
void print_section(const char* title, bool empty)
{
    std::printf("\n%s%s\n\n", INDENT, title);
    if (empty)
        std::printf("%snone\n", INDENT);
}

void print_tiers(const Comparison& c)
{
    bool any = false;
    for (const DiffTier& t : c.a)
        any = any || changed(c, t);
    print_section("TIERS CHANGED", !any);
    for (const DiffTier& t : c.a)
        if (changed(c, t)) {
            print_tier_line(t, "A ");
            print_tier_line(c.b[t.match], "B ");
            std::printf("%s  distance %.6f -> %.6f\n", INDENT, t.distance, c.b[t.match].distance);
        }
    for (int k = 0; k < 2; k++) {
        const std::vector<DiffTier>& tiers = k == 0 ? c.a : c.b;
        const bool none =
            std::none_of(tiers.begin(), tiers.end(), [](const DiffTier& t) { return t.match < 0; });
        print_section(k == 0 ? "TIERS REMOVED (in A only)" : "TIERS ADDED (in B only)", none);
        for (const DiffTier& t : tiers)
            if (t.match < 0)
                print_tier_line(t, "");
    }
}

void print_text(const Comparison& c, const ToolArguments& args)
{
    std::printf("%sA  %s\n%sB  %s\n", INDENT, printable(args.files[0]).c_str(), INDENT,
                printable(args.files[1]).c_str());
    print_tiers(c);
    std::printf("\n%sPROPORTIONS      A       B\n\n", INDENT);
    for (const ProportionRow& row : PROPORTION_ROWS) {
        const std::string a = proportion_text(c.proportions[row.key][0]),
                          b = proportion_text(c.proportions[row.key][1]);
        std::printf("%s%-9s %7s %7s%s\n", INDENT, row.label, a.c_str(), b.c_str(),
                    a != b ? "  *" : "");
    }
    // Meets of the same tiers are counted together: the symmetry's copies.
    for (int k = 0; k < 2; k++) {
        std::map<std::string, int> counts;
        for (const MeetKey& key : k == 0 ? c.only_a : c.only_b)
            counts[meet_tiers_text(key, c.a, c.b, k == 0)]++;
        print_section(k == 0 ? "MEETS IN A ONLY" : "MEETS IN B ONLY", counts.empty());
        for (const auto& [tiers, count] : counts)
            std::printf("%s%s: %d\n", INDENT, printable(tiers).c_str(), count);
    }
    if (c.optics) {
        std::printf("\n%sFACE-UP (tilt 0)      A       B\n\n", INDENT);
        for (const FaceUpFigure& figure : FACE_UP_FIGURES)
            std::printf("%s%-12s %7.2f %7.2f\n", INDENT, figure.name, c.figures[0].*figure.frame,
                        c.figures[1].*figure.frame);
    }
}

}  // namespace

int command_diff(const ToolArguments& args)
{
    const bool optics = !option(args, "--optics").empty();
    Stone stones[2];
    for (int k = 0; k < 2; k++) {
        int status = read_for_diff(args, args.files[k], optics, stones[k]);
        if (status != EXIT_DONE)
            return status;
    }
    Comparison c;
    compare(stones, optics, c);
    if (option(args, "--json").empty())
        print_text(c, args);
    else
        print_json(c, args);
    return output_status();
}
