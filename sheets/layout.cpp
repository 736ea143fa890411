// Where the parts of the sheet sit on the page.
#include <algorithm>

#include "sheets/sheets.h"

// Paper sizes in points: A4 is 210 x 297 mm.
const Paper PAPERS[] = {
    {"a4", 210 / 25.4 * 72, 297 / 25.4 * 72},
    {"letter", 8.5 * 72, 11 * 72},
};

// Space round the page's content, and above the views for the title.
constexpr double MARGIN = 36;
constexpr double TITLE_HEIGHT = 30;
// The views take at most this share of the page's height, leaving the rest
// to the listing.
constexpr double VIEWS_SHARE = 0.55;
// The gap between the views and the text, and between the text's columns.
constexpr double GAP = 14;
// The header column's share of the width; the tier table has the rest.
constexpr double HEADER_SHARE = 0.38;

const Paper* find_paper(const std::string& name)
{
    for (const Paper& paper : PAPERS)
        if (name == paper.name)
            return &paper;
    return nullptr;
}

SheetLayout sheet_layout(const Paper& paper, bool face_up)
{
    SheetLayout layout{};
    const double width = paper.width - 2 * MARGIN;
    layout.title = {MARGIN, MARGIN, width, TITLE_HEIGHT};
    const double top = MARGIN + TITLE_HEIGHT;
    // The picture takes a third column as wide as a view.
    const double views_width = face_up ? (width - GAP) * 2 / 3 : width;
    const double side = std::min(views_width, VIEWS_SHARE * paper.height) / 2;
    if (face_up)
        layout.face_up = {MARGIN + 2 * side + GAP, top, side, 2 * side};
    for (int view = 0; view < 4; view++) {
        const ViewLayout& l = VIEW_LAYOUTS[view];
        layout.views[view] = {MARGIN + (l.right ? side : 0), top + (l.lower ? side : 0), side,
                              side};
    }
    const double text_top = top + 2 * side + GAP;
    const double text_height = paper.height - MARGIN - text_top;
    const double header_width = HEADER_SHARE * width;
    layout.header = {MARGIN, text_top, header_width, text_height};
    layout.tiers = {MARGIN + header_width + GAP, text_top, width - header_width - GAP, text_height};
    return layout;
}
