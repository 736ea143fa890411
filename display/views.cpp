// ---- views.cpp: the four views and the drawing of the stone -----------------

#include <cmath>
#include <cstdio>

#include "display/display.h"

// Draws the stone in four views, or in one enlarged view, and turns screen positions back into
// model points. select_view stores a mapping in display.view; view_move_to and view_line_to send
// view coordinates through it to the screen functions, so a view must be selected before anything
// is drawn in it. The screen functions also record the pen in display, where it doubles as the
// cursor position, so redraw, draw_facet and mark_point save it first and put it back last. redraw
// paints everything, while draw_facet and erase_facet change one facet on the picture already
// there.
Display display;

namespace {

// Fits the view's window to the whole drawing area right of the menu, or to the view's own quarter
// of it. Screen = k * view + o on each axis: a window from -1.5 to 1.5 over pixels 100 to 400
// gives ku = 100 and ou = 250.
ViewMapping mapping(int view, bool whole_area)
{
    const ViewLayout& l = VIEW_LAYOUTS[view];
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
    // The origin is cut to a whole pixel, so view coordinate 0 falls exactly on one; the window's
    // edges may move by less than a pixel for it.
    m.ou = std::trunc(m.sx0 - m.wu0 * m.ku);
    m.ov = std::trunc(m.sy0 - m.wv0 * m.kv);
    return m;
}

// The inverse of to_screen for the same mapping; both work in fractions of a pixel, so a round
// trip does not round to the pixel grid.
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
    // Only the first count entries are meaningful; the rest are zero, which must not be read as a
    // view.
    int view[4];
    int count;
};

ShownViews shown_views()
{
    if (display.zoomed)
        return {{display.zoom_view}, 1};
    return {{VIEW_TOP, VIEW_BOTTOM, VIEW_SIDE, VIEW_END}, 4};
}

// Needs a facet with a polygon, since front() requires a corner; callers test has_polygon first.
// The pen starts at the first corner and goes to the end of each edge in turn.
void draw_ring(int view, const Facet& f)
{
    const Vec3& entry = corners(f).front();
    ViewPoint p = view_point(view, entry.x, entry.y, entry.z);
    view_move_to(p.h, p.v);
    for (const PolygonEdge& e : edges(f)) {
        p = view_point(view, e.to.x, e.to.y, e.to.z);
        view_line_to(p.h, p.v);
    }
}

void draw_name(int view, const Facet& f)
{
    // place is used only when name_place returns true; otherwise the facet gets no name in this
    // view.
    NamePlace place;
    if (!name_place(view, f, place))
        return;
    if (place.leader) {
        view_move_to(place.from.h, place.from.v);
        view_line_to(place.at.h, place.at.v);
    }
    view_move_to(place.at.h, place.at.v);
    text_box(f.name.c_str(), CLEARED);
}

// Keep the cursor on the same model point when one view is enlarged or
// shrunk back: the pen moves from one mapping of the view to the other.
void follow_zoom()
{
    Display& d = display;
    if (d.zoomed == d.last_zoomed)
        return;
    // Remembered before the menu test below can return, because shrinking back later needs to know
    // which view was enlarged.
    if (d.zoomed)
        d.last_zoom_view = d.zoom_view;
    // A cursor over the menu belongs to no view and stays where it is.
    if (d.pen_x < screen.menu_width)
        return;
    const int view = d.last_zoom_view;
    // !d.zoomed selects the mapping from before the change, in which the pen position was
    // recorded; the next line applies the new one.
    ViewPoint p = to_view(mapping(view, !d.zoomed), d.pen_x, d.pen_y);
    ScreenPoint s = to_screen(mapping(view, d.zoomed), p);
    d.pen_x = s.x;
    d.pen_y = s.y;
}

enum Direction { UP, DOWN, LEFT, RIGHT };

// A crossbar through the point across the dimension and two strokes back.
void draw_arrowhead(double u, double v, Direction dir, double du, double dv)
{
    // v grows downward on the screen, so the strokes of an UP arrow start at larger v. With v =
    // 0.2 and dv = 0.01 they run from 0.23 to the tip at 0.2.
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
    double du, dv;  // offset of a dimension line from the window edge
    double au, av;  // arrowhead unit
};

// Depends on the selected view, so call it after select_view. Sizes are rounded to whole pixels
// and divided back into view units: at ku = 100, du is 2 * 8 = 16 pixels, or 0.16. Enlarged at ku
// = 200, the halving gives 16 pixels again, now 0.08. An arrowhead unit becomes 0 when the scale
// is below about 33 pixels per unit.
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

// The pen keeps the unrounded position, so saving and restoring it loses nothing; only the pixel
// passed to moveto is rounded.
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

// Only the enlarged view gets the whole area; another view selected while zoomed still maps to its
// quarter.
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

// Picks the view from the quarter the position lies in, a position on a dividing line counting as
// right or lower, and leaves that view selected. The coordinate the view cannot show comes back as
// 0: in VIEW_BOTTOM, h = 0.3 and v = 0.2 give (-0.3, 0.2, 0).
ModelPoint screen_to_model(double xs, double ys)
{
    const Display& d = display;
    const double mid_x = (screen.menu_width + screen.maxx) / 2.0;
    const double mid_y = screen.maxy / 2.0;
    int view = d.zoomed     ? d.zoom_view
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
        // Redrawing the menu paints its rows in the CLEARED style, so the lit row has to be
        // inverted again afterwards.
        if (d.row_lit)
            draw_menu_row(d.lit_row, INVERSE);
    }
    d.crosshair_shown = 0;
    // Must run before the pen is saved, so that the position restored at the end is the one moved
    // to the new mapping.
    follow_zoom();
    const double pen_x = d.pen_x, pen_y = d.pen_y;

    if (d.zoomed) {
        draw_frame(d.zoom_view);
        if (d.zoom_view == VIEW_TOP)
            draw_index_dial(stone);
    } else {
        for (int view = 0; view < 4; view++)
            draw_frame(view);
        // The frame loop leaves its last view selected, and the dial draws in whichever view is
        // current.
        select_view(VIEW_TOP);
        draw_index_dial(stone);
    }
    draw_dimensions(stone);

    const ShownViews shown = shown_views();
    for (int i = 0; i < shown.count; i++) {
        select_view(shown.view[i]);
        for (const Facet* f = stone.first; f; f = f->next)
            if (f->tier >= 0 && has_polygon(*f) && edge_rule(shown.view[i], *f, d.many_girdle))
                draw_ring(shown.view[i], *f);
    }
    // Names wait until the edges of the shown views are done, so that no later edge runs across a
    // name.
    for (int i = 0; i < shown.count; i++) {
        select_view(shown.view[i]);
        for (const Facet* f = stone.first; f; f = f->next)
            if (f->tier >= 0 && has_polygon(*f) && name_rule(shown.view[i], *f, d.many_girdle))
                draw_name(shown.view[i], *f);
    }
    screen_move_to(pen_x, pen_y);
    // Records the state just drawn; follow_zoom moves the pen only when the zoom differs from it.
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
    // A line to its own start still draws one pixel, since lineto includes both ends: this marks
    // the view's origin.
    view_move_to(0, 0);
    view_line_to(0, 0);

    // The label in the view's corner toward the outer screen corner.
    const ViewLayout& l = VIEW_LAYOUTS[view];
    const double margin = 0.05;
    view_move_to(l.right ? m.wu1 - margin : m.wu0 + margin,
                 l.lower ? m.wv1 - 0.7 * margin : m.wv0 + 1.3 * margin);
    set_justification(l.right ? 1 : 0, l.lower ? 0 : 1);
    text_box(l.label, PLAIN);
    // Names, dial labels and dimension letters drawn later count on centred text.
    set_justification(0.5, 0.5);
}

void draw_index_dial(const Stone& stone)
{
    for (const DialLabel& label : index_dial(stone, display.zoomed ? 1.2 : 1.27)) {
        view_move_to(label.at.h, label.at.v);
        text_box(label.text.c_str(), CLEARED);
    }
}

void draw_dimensions(const Stone& stone)
{
    for (const Dimension& d : stone_dimensions(stone)) {
        if (display.zoomed && display.zoom_view != d.view)
            continue;
        select_view(d.view);
        const ViewMapping& m = display.view;
        // Worked out for each dimension, because the scale may differ between views.
        const DimensionUnits k = dimension_units();
        if (!d.vertical) {
            const double v = d.side < 0 ? m.wv0 + k.dv : m.wv1 - k.dv;
            horizontal_dimension(v, d.from, d.to, k, d.letter);
            continue;
        }
        const double u = d.side < 0 ? m.wu0 + k.du : m.wu1 - k.du;
        // Zero extend keeps the letter in the middle however short the line is; otherwise the sign
        // says which way a short one is extended, positive being down.
        if (d.extend)
            height_dimension(u, d.from, d.to, k, d.letter, d.extend > 0);
        else {
            vertical_dimension(u, d.from, d.to, k);
            draw_letter(u, (d.from + d.to) / 2, d.letter);
        }
    }
}

void draw_facet(const Facet& f)
{
    hide_crosshair();
    if (!has_polygon(f))
        return;
    const double pen_x = display.pen_x, pen_y = display.pen_y;
    const ShownViews shown = shown_views();
    for (int i = 0; i < shown.count; i++) {
        const int view = shown.view[i];
        if (!edge_rule(view, f, view != VIEW_BOTTOM && display.many_girdle))
            continue;
        select_view(view);
        draw_ring(view, f);
        if (name_rule(view, f, display.many_girdle))
            draw_name(view, f);
    }
    screen_move_to(pen_x, pen_y);
}

// Draws the facet again in the background colour, so its shape and the zoom must still be as they
// were when it was drawn. Pixels shared with neighbouring facets go too, and the colour is left at
// the foreground.
void erase_facet(const Facet& f)
{
    // Hidden before the colour changes; draw_facet's own call would come with the background
    // colour already set.
    hide_crosshair();
    setcolor(screen.colours.background);
    draw_facet(f);
    setcolor(screen.colours.foreground);
}

// Sets one pixel at the point in each view shown, with no test of whether the point lies inside
// the window.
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

// The redraw hook holds a reference to the stone, so the stone must outlive the hooks and stay at
// the same address.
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
