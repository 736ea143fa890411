// The cutting diagram: header with the proportions, then one line per tier with
// its angle and the index positions of its facets, grouped by section.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

#include "listing/listing.h"

// The pager stops after this many screen lines.
constexpr int PAGE_LINES = 23;
// Index texts wrap beyond these widths.
constexpr size_t SCREEN_WIDTH = 66;
constexpr size_t FILE_WIDTH = 30;
// The Tavrel layout: header indented this much more, after this many empty
// lines, and padded to this many lines.
constexpr int TAVREL_HEADER_INDENT = 22;
constexpr int TAVREL_LEADING_LINES = 14;
constexpr int TAVREL_HEADER_LINES = 12;
// Tier names longer than this are cut short.
constexpr size_t TIER_NAME_MAX = 79;

Proportions stone_proportions(const Stone& stone)
{
    Proportions p{};
    Extents e = stone_extents(stone);
    p.table = table_extent(stone).extent;
    double xl = e.max_x - e.min_x;
    double yl = e.max_y - e.min_y;
    p.length = std::max(xl, yl);
    p.width = std::min(xl, yl);
    if (e.pavilion_top > e.crown_bottom) {
        p.pavilion = 0;
        p.crown = 0;
        p.height = e.max_z - e.min_z;
    } else {
        p.pavilion = e.pavilion_top - e.min_z;
        p.crown = e.max_z - e.crown_bottom;
        p.height = p.pavilion + p.crown + 0.02 * p.width;
    }
    p.volume = stone_volume(stone);
    p.shown = stone.facet_count != 0 && p.width > 0 && p.length > 0;
    p.table_shown = p.shown && p.table > 0;
    p.pavilion_shown = p.shown && p.pavilion > 0;
    p.crown_shown = p.shown && p.crown > 0;
    p.depth_split_shown = p.pavilion_shown && p.crown_shown;
    p.height_shown =
        p.depth_split_shown || (p.shown && p.pavilion == 0 && p.crown == 0 && p.height > 0);
    return p;
}

double weight_in_carats(const Proportions& p, double width_mm, double sg)
{
    const double mm = width_mm / p.width;  // millimetres per stone unit
    return p.volume * mm * mm * mm * sg / 200;
}

void page_line(ListingPager& pager)
{
    pager.line_counter++;
    if (pager.line_counter % PAGE_LINES != 0)
        return;
    std::fputs("any key for more\r", pager.out);
    std::fflush(pager.out);
    if (pager.wait_key)
        pager.wait_key();
    std::fputs("                \r", pager.out);
}

namespace {

// One listing in progress.
struct ListingState {
    std::FILE* out;
    ListingPager* pager;   // null for a file
    std::string indent;    // the indent as spaces
    int header_lines = 0;  // header lines written to a file (Tavrel layout)
};

// Ends a screen line (the pager counts it) or a file line of the header.
void end_header_line(ListingState& s)
{
    if (s.pager)
        page_line(*s.pager);
    else
        s.header_lines++;
}

void end_table_line(ListingState& s)
{
    if (s.pager)
        page_line(*s.pager);
}

void write_header(const Stone& stone, ListingState& s, const char* title)
{
    for (const std::string& line : listing_header(stone, title)) {
        std::fprintf(s.out, "%s%s\n", s.indent.c_str(), line.c_str());
        end_header_line(s);
    }
}

void write_tier(ListingState& s, const ListedTier& tier)
{
    const char* in = s.indent.c_str();
    if (tier.opens_section) {
        if (s.pager) {
            std::fprintf(s.out, "%s%s\n", in, section_title(tier.section));
            page_line(*s.pager);
        } else {
            std::fprintf(s.out, "\n%s%s\n\n", in, section_title(tier.section));
        }
    }
    std::fprintf(s.out, "%s%-3s %5.2f  ", in, tier.name.c_str(), tier.angle);
    size_t width = s.pager ? SCREEN_WIDTH : FILE_WIDTH;
    std::string line;
    for (const std::string& item : tier.items) {
        if (!line.empty() && line.size() + item.size() > width) {
            std::fprintf(s.out, "%s\n", line.c_str());
            end_table_line(s);
            std::fprintf(s.out, "%s           ", in);
            line.clear();
        }
        line += item;
    }
    std::fprintf(s.out, "%s\n", line.c_str());
    end_table_line(s);
}

// One tier as it is gathered from consecutive facets of the list.
struct Tier {
    int16_t number;               // the tier's number in the design
    char letter;                  // 'P', 'C' or 'G'
    double angle;                 // degrees, absolute
    std::vector<double> indexes;  // listed indexes, NO_INDEX for table or culet
    std::string name;             // the last non-empty name among its facets
};

std::string index_item(double index, char letter)
{
    if (index == NO_INDEX)
        return letter == 'C' ? "Table" : "Culet";
    if (std::fabs(index - std::round(index)) > 0.05)
        return formatted("%.1f", index);
    return formatted("%.0f", index);
}

// The tier as listed: a girdle tier within the section before it, the
// indexes sorted with an index 0 first as the full tooth count.
ListedTier list_tier(const Stone& stone, Tier& tier, char& previous)
{
    ListedTier listed;
    listed.section = tier.letter == 'G' && previous ? previous : tier.letter;
    listed.opens_section = listed.section != previous;
    previous = listed.section;
    listed.tier = tier.number;
    listed.name = tier.name;
    listed.angle = tier.angle;
    std::vector<double>& list = tier.indexes;
    std::sort(list.begin(), list.end());
    if (std::fabs(list.front()) < ON_TOOTH_ZERO)
        list.front() = std::abs(stone.gear_teeth);
    for (size_t i = 0; i < list.size(); i++) {
        std::string item = index_item(list[i], listed.section);
        if (list[i] != NO_INDEX && i + 1 < list.size())
            item += "-";
        listed.items.push_back(item);
    }
    return listed;
}

// Starts a tier at facet f: its section, its angle as angle_and_index gives it.
Tier start_tier(const Stone& stone, const Facet& f)
{
    Tier tier;
    tier.number = f.tier;
    tier.angle = std::fabs(angle_and_index(stone, f.a, f.b, f.c).angle);
    tier.letter = f.c < 0 ? 'P' : 'C';
    if (is_girdle(f, GIRDLE_EXCLUSIVE)) {
        tier.letter = 'G';
        tier.angle = 90;
    }
    return tier;
}

}  // namespace

std::vector<std::string> listing_header(const Stone& stone, const char* title)
{
    std::vector<std::string> lines;
    if (title && *title)
        lines.push_back(title);
    lines.push_back(formatted("Angles for R.I. = %.2f", stone.refractive_index));
    std::string facets = formatted("%d facets", stone.sloped_count);
    if (int girdle = stone.facet_count - stone.sloped_count)
        facets += formatted(" + %d facets on girdle = %d", girdle, stone.facet_count);
    lines.push_back(facets);
    lines.push_back(
        formatted("%d-fold%s symmetry", stone.symmetry, stone.mirror ? ", mirror-image" : ""));
    lines.push_back(formatted("%d index", std::abs(stone.gear_teeth)));
    const Proportions p = stone_proportions(stone);
    if (stone.facet_count == 0 || !p.shown)
        return lines;

    double w = p.width;
    std::string line = formatted("L/W = %.3f", p.length / w);
    if (p.table_shown)
        line += formatted("  T/W = %.3f  T/L = %.3f", p.table / w, p.table / p.length);
    lines.push_back(line);
    line.clear();
    if (p.pavilion_shown)
        line += formatted("P/W = %.3f  ", p.pavilion / w);
    if (p.crown_shown)
        line += formatted("C/W = %.3f", p.crown / w);
    if (p.height_shown && !p.depth_split_shown)
        line += formatted("H/W = %.3f", p.height / w);
    lines.push_back(line);
    if (p.depth_split_shown) {
        lines.push_back(formatted("H/W = (P+C)/W+0.02 = %.3f", (p.pavilion + p.crown) / w + 0.02));
        lines.push_back(
            formatted("P/H = %.3f  C/H = %.3f", p.pavilion / p.height, p.crown / p.height));
    }
    lines.push_back(formatted("Vol./W^3 = %.3f", p.volume / (w * w * w)));
    return lines;
}

const char* section_title(char section)
{
    return section == 'P' ? "PAVILION" : section == 'C' ? "CROWN" : "GIRDLE";
}

std::vector<ListedTier> listed_tiers(const Stone& stone)
{
    std::vector<ListedTier> tiers;
    Tier tier;
    bool open = false;
    int tier_number = 0;
    char previous = 0;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (f->tier == -1)
            continue;
        if (!open || f->tier != tier_number) {
            if (open)
                tiers.push_back(list_tier(stone, tier, previous));
            tier = start_tier(stone, *f);
            tier_number = f->tier;
            open = true;
        }
        tier.indexes.push_back(std::fabs(tier.angle) > HORIZONTAL_ANGLE ? listed_index(stone, *f)
                                                                        : NO_INDEX);
        if (!f->name.empty())
            tier.name = f->name.substr(0, TIER_NAME_MAX);
    }
    if (open)
        tiers.push_back(list_tier(stone, tier, previous));
    return tiers;
}

void write_listing(const Stone& stone, std::FILE* stream, const char* title, int indent,
                   ListingPager* pager)
{
    ListingState s{stream, pager, {}, 0};
    if (pager)
        pager->line_counter = 0;
    bool tavrel = indent < 0 && !pager;
    indent = std::abs(indent);
    if (tavrel) {
        for (int i = 0; i < TAVREL_LEADING_LINES; i++)
            std::fputs("\n", stream);
        s.header_lines = 0;
        indent += TAVREL_HEADER_INDENT;
    }
    s.indent.assign(indent, ' ');
    write_header(stone, s, title);
    if (stone.facet_count == 0) {
        std::fflush(stream);
        return;
    }
    if (tavrel) {
        s.indent.resize(indent - TAVREL_HEADER_INDENT);
        for (; s.header_lines < TAVREL_HEADER_LINES; s.header_lines++)
            std::fputs("\n", stream);
    }
    for (const ListedTier& tier : listed_tiers(stone))
        write_tier(s, tier);
    std::fflush(stream);
}
