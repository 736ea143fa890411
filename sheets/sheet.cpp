// Drawing the design sheet with cairo: one page, the same drawing for the
// PDF, the SVG and the PNG.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "listing/listing.h"
#include "sheets/sheets.h"

namespace {

constexpr const char* FONT = "DejaVu Sans";
// The PDF's creation date, fixed: a sheet made twice is the same file.
constexpr const char* CREATION_DATE = "2000-01-01T00:00:00";
// Type sizes, points.
constexpr double TITLE_SIZE = 16;
constexpr double TEXT_SIZE = 8;
constexpr double MIN_TEXT_SIZE = 5;   // a long table takes another column below it
constexpr int TABLE_COLUMNS = 4;      // the most columns of the tier table
constexpr double TABLE_GAP = 12;      // between them, points
constexpr double NAME_SIZE = 5.5;     // facet names, dial numbers, dimensions
constexpr double LINE_SPACING = 1.3;  // line height over type size
// Line widths, points.
constexpr double EDGE_LINE = 0.5;
constexpr double DIMENSION_LINE = 0.4;
// In view units, as the window has them: dimension lines 0.08 inside the
// window's side, the index dial at radius 1.27.
constexpr double DIMENSION_OFFSET = 0.08;
constexpr double DIAL_RADIUS = 1.27;
// Arrowheads, view units.
constexpr double ARROW_LENGTH = 0.05;
constexpr double ARROW_HALF_WIDTH = 0.017;
// Room round a text in a cleared box, points.
constexpr double BOX_PAD = 0.8;
constexpr double LABEL_GAP = 2;  // a dimension's text from its line

// One view placed on the page.
struct PlacedView {
    const ViewLayout& layout;
    Box box;
    double scale;  // points per view unit
};

PlacedView place_view(const SheetLayout& sheet, int view)
{
    const ViewLayout& l = VIEW_LAYOUTS[view];
    const Box& box = sheet.views[view];
    return {l, box, box.width / (l.wu1 - l.wu0)};
}

void page_point(const PlacedView& p, double u, double v, double& x, double& y)
{
    x = p.box.x + (u - p.layout.wu0) * p.scale;
    y = p.box.y + (v - p.layout.wv0) * p.scale;
}

void move_to(cairo_t* cr, const PlacedView& p, double u, double v)
{
    double x, y;
    page_point(p, u, v, x, y);
    cairo_move_to(cr, x, y);
}

void line_to(cairo_t* cr, const PlacedView& p, double u, double v)
{
    double x, y;
    page_point(p, u, v, x, y);
    cairo_line_to(cr, x, y);
}

// The length of the valid UTF-8 sequence at text[i] of a printable
// character, 0 when there is none: no overlong forms, surrogates or controls.
size_t character_length(const std::string& text, size_t i)
{
    const unsigned char lead = text[i];
    if (lead < 0x80)
        return lead >= 0x20 && lead != 0x7f ? 1 : 0;
    const size_t length = lead >= 0xc2 && lead < 0xe0   ? 2
                          : lead >= 0xe0 && lead < 0xf0 ? 3
                          : lead >= 0xf0 && lead < 0xf5 ? 4
                                                        : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; k++)
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
            return 0;
    const unsigned char second = text[i + 1];
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) ||
        (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
        return 0;
    return length;
}

// The text as cairo takes it: a byte that starts no printable character,
// such as a name's old PC character, becomes '?'.
std::string shown_text(const std::string& text)
{
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        const size_t length = character_length(text, i);
        shown += length ? text.substr(i, length) : "?";
        i += length ? length : 1;
    }
    return shown;
}

double text_width(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, shown_text(text).c_str(), &extents);
    return extents.x_advance;
}

}  // namespace

void set_font(cairo_t* cr, double size, bool bold)
{
    cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Writes text in the current font with its anchor at (x, y): ax and ay 0 for
// the left or top, 0.5 for the centre, 1 for the right or bottom. A cleared
// text gets a white box behind it, as names have in the window.
void text_at(cairo_t* cr, const std::string& raw, double x, double y, double ax, double ay,
             bool cleared)
{
    const std::string text = shown_text(raw);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double width = text_width(cr, text);
    const double left = x - ax * width;
    const double top = y - ay * (font.ascent + font.descent);
    if (cleared) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, left - BOX_PAD, top - BOX_PAD, width + 2 * BOX_PAD,
                        font.ascent + font.descent + 2 * BOX_PAD);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
    }
    cairo_move_to(cr, left, top + font.ascent);
    cairo_show_text(cr, text.c_str());
}

namespace {

void draw_frame(cairo_t* cr, const PlacedView& p)
{
    const Box& b = p.box;
    cairo_set_line_width(cr, FRAME_LINE);
    cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    cairo_stroke(cr);
    double x, y;
    page_point(p, 0, 0, x, y);
    cairo_arc(cr, x, y, FRAME_LINE, 0, TWO_PI);
    cairo_fill(cr);
    // The label in the view's corner toward the page's outer corner.
    set_font(cr, LABEL_SIZE, true);
    const bool right = p.layout.right, lower = p.layout.lower;
    text_at(cr, p.layout.label, right ? b.x + b.width - LABEL_INSET : b.x + LABEL_INSET,
            lower ? b.y + b.height - LABEL_INSET : b.y + LABEL_INSET, right ? 1 : 0, lower ? 1 : 0);
}

void draw_facets(cairo_t* cr, const Stone& stone, int view, const PlacedView& p)
{
    cairo_set_line_width(cr, EDGE_LINE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const Facet* f = stone.first; f; f = f->next) {
        if (f->tier < 0 || !has_polygon(*f) || !edge_rule(view, *f, false))
            continue;
        for (const Vec3& v : corners(*f)) {
            ViewPoint at = view_point(view, v.x, v.y, v.z);
            (&v == &corners(*f).front() ? move_to : line_to)(cr, p, at.h, at.v);
        }
        cairo_close_path(cr);
        cairo_stroke(cr);
    }
    set_font(cr, NAME_SIZE);
    for (const Facet* f = stone.first; f; f = f->next) {
        NamePlace place;
        if (f->tier < 0 || !has_polygon(*f) || !name_rule(view, *f, false) ||
            !name_place(view, *f, place))
            continue;
        if (place.leader) {
            cairo_set_line_width(cr, DIMENSION_LINE);
            move_to(cr, p, place.from.h, place.from.v);
            line_to(cr, p, place.at.h, place.at.v);
            cairo_stroke(cr);
        }
        double x, y;
        page_point(p, place.at.h, place.at.v, x, y);
        text_at(cr, f->name, x, y, 0.5, 0.5, true);
    }
}

// The dial's numbers; one that would cross the view's frame, as the dial
// comes within a number's width of the window's side, is moved in whole.
void draw_dial(cairo_t* cr, const Stone& stone, const PlacedView& p)
{
    set_font(cr, NAME_SIZE);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double half_height = (font.ascent + font.descent) / 2 + BOX_PAD;
    const Box& b = p.box;
    for (const DialLabel& label : index_dial(stone, DIAL_RADIUS)) {
        double x, y;
        page_point(p, label.at.h, label.at.v, x, y);
        const double half_width = text_width(cr, label.text) / 2 + BOX_PAD;
        x = std::clamp(x, b.x + half_width, b.x + b.width - half_width);
        y = std::clamp(y, b.y + half_height, b.y + b.height - half_height);
        text_at(cr, label.text, x, y, 0.5, 0.5, true);
    }
}

// A filled arrowhead with its tip at (u, v), pointing along (du, dv).
void arrowhead(cairo_t* cr, const PlacedView& p, double u, double v, double du, double dv)
{
    move_to(cr, p, u, v);
    line_to(cr, p, u - du * ARROW_LENGTH - dv * ARROW_HALF_WIDTH,
            v - dv * ARROW_LENGTH + du * ARROW_HALF_WIDTH);
    line_to(cr, p, u - du * ARROW_LENGTH + dv * ARROW_HALF_WIDTH,
            v - dv * ARROW_LENGTH - du * ARROW_HALF_WIDTH);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The dimension's figure: stone units, or millimetres when mm_per_unit is given.
std::string dimension_text(const Dimension& d, double mm_per_unit)
{
    const double length = d.to - d.from;
    if (mm_per_unit > 0)
        return formatted("%s %.2f mm", d.letter, length * mm_per_unit);
    return formatted("%s %.3f", d.letter, length);
}

// Does the segment from (x0, y0) to (x1, y1) pass through the box?
bool segment_meets_box(double x0, double y0, double x1, double y1, const Box& b)
{
    const double dx = x1 - x0, dy = y1 - y0;
    const double towards[4] = {-dx, dx, -dy, dy};
    const double room[4] = {x0 - b.x, b.x + b.width - x0, y0 - b.y, b.y + b.height - y0};
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 4; i++) {
        if (towards[i] == 0) {
            if (room[i] < 0)
                return false;
            continue;
        }
        const double t = room[i] / towards[i];
        if (towards[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

// Does any edge the view draws pass through the box (page points)?
bool box_meets_edges(const Stone& stone, const PlacedView& p, const Box& box)
{
    const int view = int(&p.layout - VIEW_LAYOUTS);
    for (const Facet* f = stone.first; f; f = f->next) {
        if (f->tier < 0 || !has_polygon(*f) || !edge_rule(view, *f, false))
            continue;
        for (const PolygonEdge& e : edges(*f)) {
            const ViewPoint a = view_point(view, e.from.x, e.from.y, e.from.z);
            const ViewPoint b = view_point(view, e.to.x, e.to.y, e.to.z);
            double x0, y0, x1, y1;
            page_point(p, a.h, a.v, x0, y0);
            page_point(p, b.h, b.v, x1, y1);
            if (segment_meets_box(x0, y0, x1, y1, box))
                return true;
        }
    }
    return false;
}

// The cleared box text_at gives the text anchored at (x, y).
Box text_box(cairo_t* cr, const std::string& text, double x, double y, double ax, double ay)
{
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double width = text_width(cr, text), height = font.ascent + font.descent;
    return {x - ax * width - BOX_PAD, y - ay * height - BOX_PAD, width + 2 * BOX_PAD,
            height + 2 * BOX_PAD};
}

// As in the window: a line with arrowheads at an offset inside its side of
// the window, the letter and figure at its middle, or for a short height at
// the end of an extension beyond it. A vertical line's text stands beside it,
// since the window's offset leaves no room for it across the line. A text
// that would cover an edge of the stone (a culet point) moves along the line
// to the nearest place clear of them, when there is one.
void draw_dimension(cairo_t* cr, const Stone& stone, const Dimension& d, const PlacedView& p,
                    double mm_per_unit)
{
    const ViewLayout& l = p.layout;
    const double across = d.vertical
                              ? (d.side < 0 ? l.wu0 + DIMENSION_OFFSET : l.wu1 - DIMENSION_OFFSET)
                              : (d.side < 0 ? l.wv0 + DIMENSION_OFFSET : l.wv1 - DIMENSION_OFFSET);
    auto point = [&](double along, double& u, double& v) {
        u = d.vertical ? across : along;
        v = d.vertical ? along : across;
    };
    double u0, v0, u1, v1;
    point(d.from, u0, v0);
    point(d.to, u1, v1);
    cairo_set_line_width(cr, DIMENSION_LINE);
    move_to(cr, p, u0, v0);
    line_to(cr, p, u1, v1);
    cairo_stroke(cr);
    const double du = d.vertical ? 0 : 1, dv = d.vertical ? 1 : 0;
    arrowhead(cr, p, u0, v0, -du, -dv);
    arrowhead(cr, p, u1, v1, du, dv);

    double along = (d.from + d.to) / 2;
    const bool extended = d.extend && d.to - d.from <= 1.2 * DIMENSION_OFFSET;
    if (extended) {
        const double from = d.extend > 0 ? d.to : d.from;
        along = from + d.extend * 0.7 * DIMENSION_OFFSET;
        double ue, ve;
        point(from, u0, v0);
        point(along, ue, ve);
        move_to(cr, p, u0, v0);
        line_to(cr, p, ue, ve);
        cairo_stroke(cr);
    }
    set_font(cr, NAME_SIZE);
    const std::string text = dimension_text(d, mm_per_unit);
    // Vertical: beside the line, towards the middle of the window.
    const double ax = d.vertical ? (d.side < 0 ? 0 : 1) : 0.5;
    auto anchor = [&](double at, double& x, double& y) {
        double u, v;
        point(at, u, v);
        page_point(p, u, v, x, y);
        if (d.vertical)
            x -= d.side * LABEL_GAP;
    };
    double x, y;
    anchor(along, x, y);
    if (!extended && box_meets_edges(stone, p, text_box(cr, text, x, y, ax, 0.5))) {
        const Box middle = text_box(cr, text, x, y, ax, 0.5);
        const double half =
            (d.vertical ? middle.height : middle.width) / 2 / p.scale;  // view units
        const double step = (d.to - d.from) / 32;
        bool clear = false;
        for (double shift = step; step > 0 && !clear && along + shift + half <= d.to; shift += step)
            for (double at : {along - shift, along + shift}) {
                double xs, ys;
                anchor(at, xs, ys);
                clear = !box_meets_edges(stone, p, text_box(cr, text, xs, ys, ax, 0.5));
                if (clear) {
                    x = xs, y = ys;
                    break;
                }
            }
    }
    text_at(cr, text, x, y, ax, 0.5, true);
}

void draw_views(cairo_t* cr, const Stone& stone, const SheetLayout& sheet, double mm_per_unit)
{
    const std::vector<Dimension> dimensions = stone_dimensions(stone);
    for (int view = 0; view < 4; view++) {
        const PlacedView p = place_view(sheet, view);
        draw_frame(cr, p);
        cairo_save(cr);
        cairo_rectangle(cr, p.box.x, p.box.y, p.box.width, p.box.height);
        cairo_clip(cr);
        if (view == VIEW_TOP)
            draw_dial(cr, stone, p);
        draw_facets(cr, stone, view, p);
        for (const Dimension& d : dimensions)
            if (d.view == view)
                draw_dimension(cr, stone, d, p, mm_per_unit);
        cairo_restore(cr);
    }
}

// The size in millimetres and, with a specific gravity, the weight.
std::vector<std::string> size_lines(const Stone& stone, const SheetOptions& options)
{
    const Proportions p = stone_proportions(stone);
    if (options.width_mm <= 0 || !p.shown)
        return {};
    const double mm = options.width_mm / p.width;
    std::vector<std::string> lines = {
        formatted("L = %.2f mm  W = %.2f mm", p.length * mm, p.width * mm)};
    std::string depths;
    if (p.table_shown)
        depths += formatted("T = %.2f mm  ", p.table * mm);
    if (p.height_shown)
        depths += formatted("H = %.2f mm", p.height * mm);
    lines.push_back(depths);
    if (options.sg > 0)
        lines.push_back(formatted("Weight = %.2f ct (SG %.2f)",
                                  weight_in_carats(p, options.width_mm, options.sg), options.sg));
    return lines;
}

// One printed line of the tier table: a section's title, or a tier (its
// first line, or a line its indexes continue on).
struct TableLine {
    std::string section;  // a section's title, else empty
    std::string name;
    std::string angle;  // empty on a continuation line
    std::string indexes;
};

// The table's lines at the current font size, the indexes wrapped at width.
std::vector<TableLine> table_lines(cairo_t* cr, const std::vector<ListedTier>& tiers, double width)
{
    std::vector<TableLine> lines;
    for (const ListedTier& tier : tiers) {
        if (tier.opens_section)
            lines.push_back({section_title(tier.section), "", "", ""});
        TableLine line = {"", tier.name, formatted("%.2f", tier.angle), ""};
        for (const std::string& item : tier.items) {
            if (!line.indexes.empty() && text_width(cr, line.indexes + item) > width) {
                lines.push_back(line);
                line = {"", "", "", ""};
            }
            line.indexes += item;
        }
        lines.push_back(line);
    }
    return lines;
}

// Column positions of the table, from its left edge.
struct TableColumns {
    double name_width, angle_right, indexes;
};

TableColumns table_columns(cairo_t* cr, const std::vector<ListedTier>& tiers, double width)
{
    const double gap = text_width(cr, "  ");
    double name_width = 0;
    for (const ListedTier& tier : tiers)
        name_width = std::max(name_width, text_width(cr, tier.name));
    name_width = std::min(name_width, width / 4);
    const double angle_right = name_width + gap + text_width(cr, "00.00");
    return {name_width, angle_right, angle_right + gap};
}

// The largest size up to TEXT_SIZE at which count(size) lines fit the height.
// Fewer lines wrap at a smaller size, so one step down by the shortfall fits.
template <typename CountLines> double fitting_size(double height, CountLines count)
{
    double size = TEXT_SIZE;
    for (int tries = 0; tries < 8; tries++) {
        const double needed = count(size) * size * LINE_SPACING;
        if (needed <= height)
            break;
        size *= std::max(0.5, height / needed);
    }
    return size;
}

// The table set in columns: as few as keep the type readable, and with
// TABLE_COLUMNS at whatever size fits, so that nothing runs off the page.
struct TableSetting {
    int columns;
    double column_width;
    double size;
};

TableSetting table_setting(cairo_t* cr, const std::vector<ListedTier>& tiers, const Box& box)
{
    TableSetting t = {0, 0, 0};
    for (t.columns = 1; t.columns <= TABLE_COLUMNS; t.columns++) {
        t.column_width = (box.width - (t.columns - 1) * TABLE_GAP) / t.columns;
        t.size = fitting_size(box.height, [&](double size) {
            set_font(cr, size);
            const TableColumns c = table_columns(cr, tiers, t.column_width);
            const size_t lines = table_lines(cr, tiers, t.column_width - c.indexes).size();
            return (lines + t.columns - 1) / t.columns;
        });
        if (t.size >= MIN_TEXT_SIZE)
            break;
    }
    t.columns = std::min(t.columns, TABLE_COLUMNS);
    return t;
}

void draw_tiers(cairo_t* cr, const Stone& stone, const Box& box)
{
    const std::vector<ListedTier> tiers = listed_tiers(stone);
    const TableSetting t = table_setting(cr, tiers, box);
    set_font(cr, t.size);
    const TableColumns c = table_columns(cr, tiers, t.column_width);
    const std::vector<TableLine> lines = table_lines(cr, tiers, t.column_width - c.indexes);
    const size_t per_column = (lines.size() + t.columns - 1) / t.columns;
    const double line_height = t.size * LINE_SPACING;
    for (size_t i = 0; i < lines.size(); i++) {
        const TableLine& line = lines[i];
        const double x = box.x + (i / per_column) * (t.column_width + TABLE_GAP);
        const double y = box.y + (i % per_column) * line_height;
        if (!line.section.empty()) {
            set_font(cr, t.size, true);
            text_at(cr, line.section, x, y, 0, 0);
            set_font(cr, t.size);
            continue;
        }
        cairo_save(cr);  // a long name is cut at its column
        cairo_rectangle(cr, x, y, c.name_width, line_height);
        cairo_clip(cr);
        text_at(cr, line.name, x, y, 0, 0);
        cairo_restore(cr);
        text_at(cr, line.angle, x + c.angle_right, y, 1, 0);
        text_at(cr, line.indexes, x + c.indexes, y, 0, 0);
    }
}

void draw_header(cairo_t* cr, const Stone& stone, const SheetOptions& options, const Box& box)
{
    std::vector<std::string> lines = listing_header(stone, nullptr);
    for (const std::string& line : size_lines(stone, options))
        lines.push_back(line);
    const double size = fitting_size(box.height, [&](double) { return lines.size(); });
    set_font(cr, size);
    for (size_t i = 0; i < lines.size(); i++)
        text_at(cr, lines[i], box.x, box.y + i * size * LINE_SPACING, 0, 0);
}

void draw_title(cairo_t* cr, const std::string& title, const Box& box)
{
    set_font(cr, TITLE_SIZE, true);
    const double width = text_width(cr, title);
    if (width > box.width)
        set_font(cr, TITLE_SIZE * box.width / width, true);
    text_at(cr, title, box.x, box.y, 0, 0);
}

void draw_page(cairo_t* cr, const Stone& stone, const SheetOptions& options)
{
    const bool face_up = options.face_up.size > 0;
    const SheetLayout sheet = sheet_layout(*options.paper, face_up);
    const Proportions p = stone_proportions(stone);
    const double mm_per_unit = options.width_mm > 0 && p.shown ? options.width_mm / p.width : 0;
    draw_title(cr, options.title, sheet.title);
    draw_views(cr, stone, sheet, mm_per_unit);
    if (face_up)
        draw_face_up(cr, options.face_up, sheet.face_up);
    draw_header(cr, stone, options, sheet.header);
    draw_tiers(cr, stone, sheet.tiers);
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* page_surface(double width, double height, const std::string& title,
                              SheetFormat format, std::string& bytes)
{
    switch (format) {
    case SHEET_PDF: {
        cairo_surface_t* surface =
            cairo_pdf_surface_create_for_stream(append_bytes, &bytes, width, height);
        // cairo refuses the whole file for a title that is no UTF-8.
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE,
                                       shown_text(title).c_str());
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Orlith");
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, CREATION_DATE);
        return surface;
    }
    case SHEET_SVG:
        return cairo_svg_surface_create_for_stream(append_bytes, &bytes, width, height);
    default:
        return cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                          static_cast<int>(std::lround(width * PNG_DPI / 72)),
                                          static_cast<int>(std::lround(height * PNG_DPI / 72)));
    }
}

}  // namespace

bool sheet_font_found()
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(FONT));
    if (!pattern)
        return false;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* family = nullptr;
    const bool found = match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                       std::strcmp(reinterpret_cast<const char*>(family), FONT) == 0;
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}

int render_page(double width, double height, const std::string& title, SheetFormat format,
                const std::function<void(cairo_t*)>& draw, std::string& bytes)
{
    if (!sheet_font_found()) {
        FcFini();
        return SHEET_NO_FONT;
    }
    cairo_surface_t* surface = page_surface(width, height, title, format, bytes);
    cairo_t* cr = cairo_create(surface);
    if (format == SHEET_PNG) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, PNG_DPI / 72, PNG_DPI / 72);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    draw(cr);
    cairo_show_page(cr);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS && format == SHEET_PNG)
        status = cairo_surface_write_to_png_stream(surface, append_bytes, &bytes);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // The fonts cairo and fontconfig keep for the next page go with the
    // page: nothing is left that a leak checker would have to be told about.
    cairo_debug_reset_static_data();
    FcFini();
    return status == CAIRO_STATUS_SUCCESS ? SHEET_DONE : SHEET_FAILED;
}

int render_sheet(const Stone& stone, const SheetOptions& options, SheetFormat format,
                 std::string& bytes)
{
    const Paper& paper = *options.paper;
    return render_page(
        paper.width, paper.height, options.title, format,
        [&](cairo_t* cr) { draw_page(cr, stone, options); }, bytes);
}
