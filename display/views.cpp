// ---- views.cpp: the four views and the drawing of the stone -----------------

#include <cmath>
#include <cstdio>

#include "display/display.h"

Display display;

namespace {

// Where each view sits and which part of view space it shows. A window is
// 2.8 units with the extra 0.2 on the side toward the outer screen edge.
struct ViewLayout {
    const char* label;
    double wu0, wu1, wv0, wv1;  // window, view units
    bool right;                 // right half of the drawing area
    bool lower;                 // lower half
};
const ViewLayout layouts[4] = {
    {"TOP", -1.5, 1.3, -1.5, 1.3, false, false},
    {"BOTTOM", -1.3, 1.5, -1.3, 1.5, true, true},
    {"SIDE", -1.3, 1.5, -1.5, 1.3, true, false},
    {"END", -1.5, 1.3, -1.3, 1.5, false, true},
};

// Coefficients this close to 0 count as edge-on; |c| below it is a girdle facet.
constexpr double EDGE_ON = 0.01;
// A facet is named in a view when it faces it within about 66 degrees (cos 0.4).
constexpr double NAME_FACING = 0.4;

ViewMapping mapping(int view, bool whole_area)
{
    const ViewLayout& l = layouts[view];
    const double mid_x = (screen.menu_width + screen.maxx) / 2.0;
    const double mid_y = screen.maxy / 2.0;
    ViewMapping m{};
    m.wu0 = l.wu0;
    m.wu1 = l.wu1;
    m.wv0 = l.wv0;
    m.wv1 = l.wv1;
    if (whole_area) {
        m.sx0 = screen.menu_width;
        m.sx1 = screen.maxx;
        m.sy0 = 0;
        m.sy1 = screen.maxy;
    } else {
        m.sx0 = l.right ? mid_x : screen.menu_width;
        m.sx1 = l.right ? screen.maxx : mid_x;
        m.sy0 = l.lower ? mid_y : 0;
        m.sy1 = l.lower ? screen.maxy : mid_y;
    }
    m.ku = (m.sx1 - m.sx0) / (m.wu1 - m.wu0);
    m.kv = (m.sy1 - m.sy0) / (m.wv1 - m.wv0);
    m.ou = std::trunc(m.sx0 - m.wu0 * m.ku);
    m.ov = std::trunc(m.sy0 - m.wv0 * m.kv);
    return m;
}

ViewPoint to_view(const ViewMapping& m, double xs, double ys)
{
    return {(xs - m.ou) / m.ku, (ys - m.ov) / m.kv};
}

struct ScreenPoint {
    double x, y;
};

ScreenPoint to_screen(const ViewMapping& m, ViewPoint p)
{
    return {m.ku * p.h + m.ou, m.kv * p.v + m.ov};
}

// The views on the screen, in drawing order.
struct ShownViews {
    int view[4];
    int count;
};

ShownViews shown_views()
{
    if (display.zoomed)
        return {{display.zoom_view}, 1};
    return {{VIEW_TOP, VIEW_BOTTOM, VIEW_SIDE, VIEW_END}, 4};
}

bool is_girdle(const Facet& f)
{
    return std::fabs(f.c) < EDGE_ON;
}

// Does the view show the facet's edges? skip_girdle leaves girdle facets out.
bool edge_rule(int view, const Facet& f, bool skip_girdle)
{
    if (skip_girdle && is_girdle(f))
        return false;
    switch (view) {
    case VIEW_TOP:
        return f.c >= -EDGE_ON;
    case VIEW_BOTTOM:
        return f.c <= EDGE_ON;
    case VIEW_SIDE:
        return f.a >= -EDGE_ON;
    default:
        return f.b >= -EDGE_ON;
    }
}

// Does the view show the facet's name? Girdle facets are named only in BOTTOM.
bool name_rule(int view, const Facet& f)
{
    if (f.name.empty())
        return false;
    const double n = std::sqrt(f.a * f.a + f.b * f.b + f.c * f.c);
    switch (view) {
    case VIEW_TOP:
        return edge_rule(view, f, display.many_girdle) && f.c / n >= NAME_FACING;
    case VIEW_BOTTOM:
        return f.c <= EDGE_ON && (is_girdle(f) || -f.c / n >= NAME_FACING);
    case VIEW_SIDE:
        return f.a >= -EDGE_ON && !is_girdle(f) && f.a / n >= NAME_FACING;
    default:
        return f.b >= -EDGE_ON && !is_girdle(f) && f.b / n >= NAME_FACING;
    }
}

void draw_ring(int view, const Facet& f)
{
    const Vertex* entry = f.ring;
    ViewPoint p = view_point(view, entry->x, entry->y, entry->z);
    view_move_to(p.h, p.v);
    for (const Vertex* q = entry->next;; q = q->next) {
        p = view_point(view, q->x, q->y, q->z);
        view_line_to(p.h, p.v);
        if (q == entry)
            break;
    }
}

// The facet's name at the centroid of its projected perimeter; in BOTTOM a
// girdle facet's name sits out on a leader.
void draw_name(int view, const Facet& f)
{
    double su = 0, sv = 0, s = 0;
    const Vertex* q = f.ring;
    do {
        ViewPoint a = view_point(view, q->prev->x, q->prev->y, q->prev->z);
        ViewPoint b = view_point(view, q->x, q->y, q->z);
        double length = std::hypot(b.h - a.h, b.v - a.v);
        su += (a.h + b.h) * length;
        sv += (a.v + b.v) * length;
        s += length;
        q = q->next;
    } while (q != f.ring);
    if (s == 0)
        return;
    double u = su / (2 * s), v = sv / (2 * s);
    if (view == VIEW_BOTTOM && is_girdle(f)) {
        double h = std::hypot(f.a, f.b);
        if (h == 0)
            return;
        double du = -f.a / h, dv = f.b / h;
        view_move_to(u + 0.03 * du, v + 0.03 * dv);
        view_line_to(u + 0.18 * du, v + 0.18 * dv);
        u += 0.18 * du;
        v += 0.18 * dv;
    }
    view_move_to(u, v);
    text_box(f.name.c_str(), CLEARED);
}

// Keep the cursor on the same model point when one view is enlarged or
// shrunk back: the pen moves from one mapping of the view to the other.
void follow_zoom()
{
    Display& d = display;
    if (d.zoomed == d.last_zoomed)
        return;
    if (d.zoomed)
        d.last_zoom_view = d.zoom_view;
    if (d.pen_x < screen.menu_width)
        return;
    const int view = d.last_zoom_view;
    ViewPoint p = to_view(mapping(view, !d.zoomed), d.pen_x, d.pen_y);
    ScreenPoint s = to_screen(mapping(view, d.zoomed), p);
    d.pen_x = s.x;
    d.pen_y = s.y;
}

enum Direction { UP, DOWN, LEFT, RIGHT };

// A crossbar through the point across the dimension and two strokes back.
void draw_arrowhead(double u, double v, Direction dir, double du, double dv)
{
    const double back = dir == UP || dir == LEFT ? 3 : -3;
    if (dir == UP || dir == DOWN) {
        view_move_to(u - 2 * du, v);
        view_line_to(u + 2 * du, v);
        for (double side : {-du, du}) {
            view_move_to(u + side, v + back * dv);
            view_line_to(u, v);
        }
    } else {
        view_move_to(u, v - 2 * dv);
        view_line_to(u, v + 2 * dv);
        for (double side : {-dv, dv}) {
            view_move_to(u + back * du, v + side);
            view_line_to(u, v);
        }
    }
}

void draw_letter(double u, double v, const char* letter)
{
    view_move_to(u, v);
    text_box(letter, CLEARED);
}

// Offsets of the dimension lines: an even number of pixels in the current view.
struct DimensionUnits {
    double du, dv;   // offset of a dimension line from the window edge
    double au, av;   // arrowhead unit
};

DimensionUnits dimension_units()
{
    const ViewMapping& m = display.view;
    const double half = display.zoomed ? 0.5 : 1;
    return {half * 2 * std::floor(0.08 * m.ku + 0.5) / m.ku,
            half * 2 * std::floor(0.08 * m.kv + 0.5) / m.kv,
            half * 2 * std::floor(0.015 * m.ku + 0.5) / m.ku,
            half * 2 * std::floor(0.015 * m.kv + 0.5) / m.kv};
}

// A vertical dimension at u from v0 (arrow up) to v1 (arrow down), v0 < v1.
void vertical_dimension(double u, double v0, double v1, const DimensionUnits& k)
{
    view_move_to(u, v0);
    view_line_to(u, v1);
    draw_arrowhead(u, v0, UP, k.au, k.av);
    draw_arrowhead(u, v1, DOWN, k.au, k.av);
}

void horizontal_dimension(double v, double u0, double u1, const DimensionUnits& k,
                          const char* letter)
{
    view_move_to(u0, v);
    view_line_to(u1, v);
    draw_arrowhead(u0, v, LEFT, k.au, k.av);
    draw_arrowhead(u1, v, RIGHT, k.au, k.av);
    draw_letter((u0 + u1) / 2, v, letter);
}

// An END dimension of the height from v_top to v_bottom; a short one gets an
// extension beyond its outer end (below for "P", above otherwise) with the
// letter at its end.
void height_dimension(double u, double v_top, double v_bottom, const DimensionUnits& k,
                      const char* letter, bool extend_down)
{
    vertical_dimension(u, v_top, v_bottom, k);
    if (v_bottom - v_top > 1.2 * k.dv) {
        draw_letter(u, (v_top + v_bottom) / 2, letter);
        return;
    }
    const double from = extend_down ? v_bottom : v_top;
    const double to = extend_down ? v_bottom + 0.7 * k.dv : v_top - 0.7 * k.dv;
    view_move_to(u, from);
    view_line_to(u, to);
    draw_letter(u, to, letter);
}

}  // namespace

void screen_move_to(double x, double y)
{
    display.pen_x = x;
    display.pen_y = y;
    moveto(int(x + 0.5), int(y + 0.5));
}

void screen_line_to(double x, double y)
{
    display.pen_x = x;
    display.pen_y = y;
    lineto(int(x + 0.5), int(y + 0.5));
}

void select_view(int view)
{
    display.view = mapping(view, display.zoomed && view == display.zoom_view);
}

void view_move_to(double u, double v)
{
    ScreenPoint s = to_screen(display.view, {u, v});
    screen_move_to(s.x, s.y);
}

void view_line_to(double u, double v)
{
    ScreenPoint s = to_screen(display.view, {u, v});
    screen_line_to(s.x, s.y);
}

ModelPoint screen_to_model(double xs, double ys)
{
    const Display& d = display;
    const double mid_x = (screen.menu_width + screen.maxx) / 2.0;
    const double mid_y = screen.maxy / 2.0;
    int view = d.zoomed ? d.zoom_view
               : xs < mid_x ? (ys < mid_y ? VIEW_TOP : VIEW_END)
                            : (ys < mid_y ? VIEW_SIDE : VIEW_BOTTOM);
    select_view(view);
    ViewPoint p = to_view(d.view, xs, ys);
    switch (view) {
    case VIEW_TOP:
        return {view, {p.h, p.v, 0}};
    case VIEW_BOTTOM:
        return {view, {-p.h, p.v, 0}};
    case VIEW_SIDE:
        return {view, {0, p.v, -p.h}};
    default:
        return {view, {p.h, 0, -p.v}};
    }
}

void redraw(const Stone& stone, int clear)
{
    Display& d = display;
    if (clear) {
        clearviewport();
        menu_key(0, nullptr);
        if (d.row_lit)
            draw_menu_row(d.lit_row, INVERSE);
    }
    d.crosshair_shown = 0;
    follow_zoom();
    const double pen_x = d.pen_x, pen_y = d.pen_y;

    if (d.zoomed) {
        draw_frame(d.zoom_view);
        if (d.zoom_view == VIEW_TOP)
            draw_index_dial(stone);
    } else {
        for (int view = 0; view < 4; view++)
            draw_frame(view);
        select_view(VIEW_TOP);
        draw_index_dial(stone);
    }
    draw_dimensions(stone);

    const ShownViews shown = shown_views();
    for (int i = 0; i < shown.count; i++) {
        select_view(shown.view[i]);
        for (const Facet* f = stone.first; f; f = f->next)
            if (f->tier >= 0 && f->ring && edge_rule(shown.view[i], *f, d.many_girdle))
                draw_ring(shown.view[i], *f);
    }
    for (int i = 0; i < shown.count; i++) {
        select_view(shown.view[i]);
        for (const Facet* f = stone.first; f; f = f->next)
            if (f->tier >= 0 && f->ring && name_rule(shown.view[i], *f))
                draw_name(shown.view[i], *f);
    }
    screen_move_to(pen_x, pen_y);
    d.last_zoomed = d.zoomed;
}

void draw_frame(int view)
{
    select_view(view);
    const ViewMapping& m = display.view;
    view_move_to(m.wu0, m.wv0);
    view_line_to(m.wu1, m.wv0);
    view_line_to(m.wu1, m.wv1);
    view_line_to(m.wu0, m.wv1);
    view_line_to(m.wu0, m.wv0);
    view_move_to(0, 0);
    view_line_to(0, 0);

    // The label in the view's corner toward the outer screen corner.
    const ViewLayout& l = layouts[view];
    const double margin = 0.05;
    view_move_to(l.right ? m.wu1 - margin : m.wu0 + margin,
                 l.lower ? m.wv1 - 0.7 * margin : m.wv0 + 1.3 * margin);
    set_justification(l.right ? 1 : 0, l.lower ? 0 : 1);
    text_box(l.label, PLAIN);
    set_justification(0.5, 0.5);
}

void draw_index_dial(const Stone& stone)
{
    const double r = display.zoomed ? 1.2 : 1.27;
    int n = stone.symmetry > 0 ? stone.symmetry : 1;
    while (n > 24 && n % 2 == 0)
        n /= 2;
    while (n > 24 && n % 3 == 0)
        n /= 3;
    while (n > 24 && n % 5 == 0)
        n /= 5;
    while (n < 12)
        n *= 2;
    const double teeth = std::abs(stone.gear_teeth);
    const double step = teeth / n;
    char label[32];
    for (int k = 1; step > 0 && k * step < teeth + step / 10; k++) {
        const double t = k * step;
        const double theta = M_PI / 2 - (t - stone.bottom_index) * 2 * M_PI / stone.gear_teeth;
        std::snprintf(label, sizeof label, "%.0f", t);
        view_move_to(r * std::cos(theta), r * std::sin(theta));
        text_box(label, CLEARED);
    }
}

void draw_dimensions(const Stone& stone)
{
    if (stone.facet_count <= 0)
        return;
    const Extents e = stone_extents(stone);
    const TableExtent t = table_extent(stone);
    const double gt = e.crown_bottom, gb = e.pavilion_top;
    const bool y_longer = e.max_y - e.min_y >= e.max_x - e.min_x;
    const char* y_letter = y_longer ? "L" : "W";
    const char* x_letter = y_longer ? "W" : "L";
    const bool table_along_y = t.extent > 0.1 && t.max_x - t.min_x <= t.max_y - t.min_y;
    const bool table_along_x = t.extent > 0.1 && t.max_x - t.min_x > t.max_y - t.min_y;
    const bool zoomed = display.zoomed;
    const int zoom_view = display.zoom_view;

    if (!zoomed || zoom_view == VIEW_SIDE) {
        select_view(VIEW_SIDE);
        const ViewMapping& m = display.view;
        const DimensionUnits k = dimension_units();
        if (e.min_y < e.max_y) {
            vertical_dimension(m.wu1 - k.du, e.min_y, e.max_y, k);
            draw_letter(m.wu1 - k.du, (e.min_y + e.max_y) / 2, y_letter);
        }
        if (table_along_y) {
            vertical_dimension(m.wu0 + k.du, t.min_y, t.max_y, k);
            draw_letter(m.wu0 + k.du, (t.min_y + t.max_y) / 2, "T");
        }
    }
    if (!zoomed || zoom_view == VIEW_END) {
        select_view(VIEW_END);
        const ViewMapping& m = display.view;
        const DimensionUnits k = dimension_units();
        const double u = m.wu0 + k.du;
        if (gb <= gt) {
            if (e.min_z < gb)
                height_dimension(u, -gb, -e.min_z, k, "P", true);
            if (gt < e.max_z)
                height_dimension(u, -e.max_z, -gt, k, "C", false);
        } else {
            height_dimension(u, -e.max_z, -e.min_z, k, "H", false);
        }
        if (e.min_x < e.max_x)
            horizontal_dimension(m.wv1 - k.dv, e.min_x, e.max_x, k, x_letter);
        if (table_along_x)
            horizontal_dimension(m.wv0 + k.dv, t.min_x, t.max_x, k, "T");
    }
}

void draw_facet(const Facet& f)
{
    hide_crosshair();
    if (!f.ring)
        return;
    const double pen_x = display.pen_x, pen_y = display.pen_y;
    const ShownViews shown = shown_views();
    for (int i = 0; i < shown.count; i++) {
        const int view = shown.view[i];
        if (!edge_rule(view, f, view != VIEW_BOTTOM && display.many_girdle))
            continue;
        select_view(view);
        draw_ring(view, f);
        if (name_rule(view, f))
            draw_name(view, f);
    }
    screen_move_to(pen_x, pen_y);
}

void erase_facet(const Facet& f)
{
    hide_crosshair();
    setcolor(screen.colours.background);
    draw_facet(f);
    setcolor(screen.colours.foreground);
}

void mark_point(double x, double y, double z)
{
    const double pen_x = display.pen_x, pen_y = display.pen_y;
    const ShownViews shown = shown_views();
    for (int i = 0; i < shown.count; i++) {
        select_view(shown.view[i]);
        ViewPoint p = view_point(shown.view[i], x, y, z);
        view_move_to(p.h, p.v);
        view_line_to(p.h, p.v);
    }
    screen_move_to(pen_x, pen_y);
}

StoneHooks display_hooks(const Stone& stone)
{
    StoneHooks hooks;
    hooks.draw_facet = [](const Facet& f) { draw_facet(f); };
    hooks.erase_facet = [](const Facet& f) { erase_facet(f); };
    hooks.redraw = [&stone](int clear) { redraw(stone, clear); };
    hooks.show_message = [](const char* text) { show_message(text); };
    hooks.show_status = [](const char* text) { show_status(text); };
    hooks.check_interrupt = [] { check_interrupt(); };
    return hooks;
}
