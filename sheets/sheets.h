// The printable design sheet: the four views, the listing's figures and tier
// table, the title and the index dial on one page, drawn with cairo as PDF,
// SVG or PNG.
#pragma once

#include <string>

#include "stone/stone.h"

enum SheetFormat { SHEET_PDF, SHEET_SVG, SHEET_PNG };

enum SheetResult {
    SHEET_DONE = 0,
    SHEET_NO_FONT = 1,  // fontconfig offers another family than DejaVu Sans
    SHEET_FAILED = 2,   // cairo could not draw or write the page
};

struct Paper {
    const char* name;       // as --paper gives it
    double width, height;   // points (1/72 inch)
};
// The paper named, or nullptr.
const Paper* find_paper(const std::string& name);

struct SheetOptions {
    std::string title;
    const Paper* paper;
    double width_mm = 0;  // the stone's width W in millimetres; 0 when not given
    double sg = 0;        // specific gravity for the weight; 0 when not given
};

// ---- layout.cpp: where everything sits on the page ---------------------------
struct Box {
    double x, y, width, height;  // points from the page's top left corner
};
struct SheetLayout {
    Box title;
    Box views[4];  // each view's window, by view code, all to one scale
    Box header;    // the listing's header lines, the size and the weight
    Box tiers;     // the tier table
};
SheetLayout sheet_layout(const Paper& paper);
// The PNG's resolution.
constexpr double PNG_DPI = 150;

// ---- sheet.cpp: drawing the sheet --------------------------------------------
// True when fontconfig gives DejaVu Sans for DejaVu Sans.
bool sheet_font_found();
// The sheet as a file's bytes, appended to bytes; a SheetResult.
int render_sheet(const Stone& stone, const SheetOptions& options, SheetFormat format,
                 std::string& bytes);
