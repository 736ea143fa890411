// The printable design sheet: the four views, the listing's figures and tier
// table, the title and the index dial on one page, drawn with cairo as PDF,
// SVG or PNG.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stone/stone.h"

enum SheetFormat { SHEET_PDF, SHEET_SVG, SHEET_PNG };

enum SheetResult {
    SHEET_DONE = 0,
    SHEET_NO_FONT = 1,  // fontconfig offers another family than DejaVu Sans
    SHEET_FAILED = 2,   // cairo could not draw or write the page
};

struct Paper {
    const char* name;      // as --paper gives it
    double width, height;  // points (1/72 inch)
};
// The paper named, or nullptr.
const Paper* find_paper(const std::string& name);

// The face-up picture and its figures, rendered by whoever has the optics.
struct SheetPicture {
    std::vector<uint8_t> rgb;  // size x size pixels, 3 bytes each, row 0 at the top
    int size = 0;              // pixels a side; 0 for no picture
    double iso = 0, cos = 0;   // the figures, per cent
};

struct SheetOptions {
    std::string title;
    const Paper* paper;
    double width_mm = 0;   // the stone's width W in millimetres; 0 when not given
    double sg = 0;         // specific gravity for the weight; 0 when not given
    SheetPicture face_up;  // beside the views when it has a size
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
    Box face_up;   // the face-up picture over its figures; empty without one
};
// With face_up the views make room beside them for the picture.
SheetLayout sheet_layout(const Paper& paper, bool face_up = false);
// The PNG's resolution.
constexpr double PNG_DPI = 150;

// ---- sheet.cpp: drawing the sheet --------------------------------------------
// True when fontconfig gives DejaVu Sans for DejaVu Sans.
bool sheet_font_found();
// The sheet as a file's bytes, appended to bytes; a SheetResult.
int render_sheet(const Stone& stone, const SheetOptions& options, SheetFormat format,
                 std::string& bytes);
// The frames and labels of the views, which the face-up picture has too.
constexpr double FRAME_LINE = 0.6;  // points
constexpr double LABEL_SIZE = 7;    // points
constexpr double LABEL_INSET = 4;   // points from the frame's corner
// What the pages share: the font at size, a text with its anchor at (x, y)
// (ax, ay 0 left or top, 0.5 centre, 1 right or bottom; cleared: on white),
// and one page of width x height points drawn by draw as a file's bytes,
// appended to bytes (a SheetResult).
void set_font(cairo_t* cr, double size, bool bold = false);
void text_at(cairo_t* cr, const std::string& text, double x, double y, double ax, double ay,
             bool cleared = false);
int render_page(double width, double height, const std::string& title, SheetFormat format,
                const std::function<void(cairo_t*)>& draw, std::string& bytes);

// ---- face_up.cpp: the optics' results on paper --------------------------------
// The picture in the box's upper square, framed, its figures under it.
void draw_face_up(cairo_t* cr, const SheetPicture& picture, const Box& box);

// ISO and COS against tilt.
struct TiltPlot {
    std::string title;
    std::vector<double> tilts;     // degrees, rising
    std::vector<double> iso, cos;  // per cent, one for each tilt
};
// The plot as a file's bytes, appended to bytes; a SheetResult.
int render_tilt_plot(const TiltPlot& plot, SheetFormat format, std::string& bytes);
