// Listing and proportions: the cutting diagram, its header and its pager.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "stone/stone.h"

// Listing indents beyond this many columns either way leave no page to read.
constexpr int MAX_LIST_INDENT = 200;

// ---- volume.cpp -------------------------------------------------------------
double stone_volume(const Stone& stone);

// ---- listing.cpp: the cutting diagram and the proportions --------------------
// The stone's proportions as the listing shows them. The flags say which
// figures the listing prints; the others are left out.
struct Proportions {
    double length, width;    // L and W: the larger and smaller horizontal extent
    double table;            // T: the largest extent of a horizontal facet
    double pavilion;         // P: pavilion depth
    double crown;            // C: crown height
    double height;           // H: total depth
    double volume;           // stone_volume
    bool shown;              // facets, W > 0 and L > 0: the figures are listed
    bool table_shown;        // T > 0: T/W and T/L
    bool pavilion_shown;     // P > 0: P/W
    bool crown_shown;        // C > 0: C/W
    bool height_shown;       // H/W, from P and C or from the full height
    bool depth_split_shown;  // P > 0 and C > 0: P/H and C/H
};
Proportions stone_proportions(const Stone& stone);
// The weight of the stone cut width_mm wide (W) in a material of specific
// gravity sg: a carat is 200 mg, so carats = mm^3 * sg / 200.
double weight_in_carats(const Proportions& p, double width_mm, double sg);

// The header lines, without indent or line ends: the title when given, R.I.,
// facet counts, symmetry, gear and, once the figures exist, the proportions.
std::vector<std::string> listing_header(const Stone& stone, const char* title);
// One line of the tier table, as the listing shows it.
struct ListedTier {
    char section;        // 'P', 'C' or 'G'; a girdle tier after a section is in it
    bool opens_section;  // its section's title goes before it
    int16_t tier;        // its number in the design
    std::string name;    // empty when no facet of the tier is named
    double angle;        // degrees, absolute
    std::vector<std::string>
        items;  // the indexes, each but the last ending in "-"; or "Table", "Culet"
};
std::vector<ListedTier> listed_tiers(const Stone& stone);
// "PAVILION", "CROWN" or "GIRDLE".
const char* section_title(char section);

// The screen side of a listing: the pager that stops every 23 lines. The
// display fills wait_key with its text-screen key read.
struct ListingPager {
    std::FILE* out = stdout;         // the screen's standard output
    std::function<void()> wait_key;  // waits for one key
    int line_counter = 0;            // screen lines since the listing began
};
// Counts one screen line and pauses every 23 lines.
void page_line(ListingPager& pager);
// Writes the listing to stream: on the screen when a pager is given, else in
// the file layout (a negative indent then gives the Tavrel layout). Title may be null.
void write_listing(const Stone& stone, std::FILE* stream, const char* title, int indent,
                   ListingPager* pager = nullptr);
