// The optics' results on paper: the face-up picture on the design sheet and
// the plot of the figures against tilt.
#include <algorithm>
#include <cmath>

#include "sheets/sheets.h"

namespace {

constexpr double FIGURES_SIZE = 8;
// The plot's page and its frame, points.
constexpr double PLOT_WIDTH = 480, PLOT_HEIGHT = 320;
constexpr double PLOT_LEFT = 56, PLOT_RIGHT = 464, PLOT_TOP = 40, PLOT_BOTTOM = 272;
constexpr double TICK = 4;
constexpr double PLOT_TITLE_SIZE = 12, PLOT_TEXT_SIZE = 8;
constexpr double SERIES_LINE = 1.2, MARKER_RADIUS = 1.8;
constexpr int MOST_TICKS = 8;
// The series' colours, red, green, blue.
constexpr double ISO_COLOUR[3] = {0.05, 0.3, 0.75};
constexpr double COS_COLOUR[3] = {0.8, 0.2, 0.1};

// The picture as a cairo surface; the caller destroys it.
cairo_surface_t* picture_surface(const SheetPicture& picture)
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.size, picture.size);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; data && row < picture.size; row++) {
        auto* out = reinterpret_cast<uint32_t*>(data + size_t(row) * stride);
        for (int column = 0; column < picture.size; column++) {
            const uint8_t* in = &picture.rgb[(size_t(row) * picture.size + column) * 3];
            out[column] = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

std::string figures_text(double iso, double cos)
{
    return formatted("ISO %.2f %%   COS %.2f %%", iso, cos);
}

// A round step for ticks over range: 1, 2 or 5 times a power of ten, giving
// at most `most` steps.
double tick_step(double range, int most)
{
    const double raw = range / most;
    const double power = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

// An axis from low to high on the page from `from` to `to` points.
struct Axis {
    double low, high, step;
    double from, to;
    double at(double value) const { return from + (value - low) / (high - low) * (to - from); }
};

// The axis round the values: their own range for the tilts, widened to
// whole steps for the figures.
Axis axis_of(double low, double high, bool to_steps, double from, double to)
{
    if (high - low < 1e-9) {
        low -= 1;
        high += 1;
    }
    Axis axis{low, high, tick_step(high - low, MOST_TICKS), from, to};
    if (to_steps) {
        axis.low = std::floor(low / axis.step) * axis.step;
        axis.high = std::ceil(high / axis.step) * axis.step;
    }
    return axis;
}

// The tick marks and their labels, along the bottom or the left side.
void draw_ticks(cairo_t* cr, const Axis& axis, bool vertical)
{
    set_font(cr, PLOT_TEXT_SIZE);
    const double first = std::ceil(axis.low / axis.step - 1e-9) * axis.step;
    for (double value = first; value <= axis.high + axis.step * 1e-9; value += axis.step) {
        const double p = axis.at(value);
        const std::string label = formatted("%g", std::fabs(value) < axis.step * 1e-9 ? 0 : value);
        if (vertical) {
            cairo_move_to(cr, PLOT_LEFT, p);
            cairo_line_to(cr, PLOT_LEFT - TICK, p);
            text_at(cr, label, PLOT_LEFT - TICK - 2, p, 1, 0.5);
        } else {
            cairo_move_to(cr, p, PLOT_BOTTOM);
            cairo_line_to(cr, p, PLOT_BOTTOM + TICK);
            text_at(cr, label, p, PLOT_BOTTOM + TICK + 2, 0.5, 0);
        }
    }
    cairo_stroke(cr);
}

// One series: a polyline through the points and a dot on each.
void draw_series(cairo_t* cr, const TiltPlot& plot, const std::vector<double>& values,
                 const double colour[3], const Axis& x, const Axis& y)
{
    cairo_set_source_rgb(cr, colour[0], colour[1], colour[2]);
    cairo_set_line_width(cr, SERIES_LINE);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (size_t i = 0; i < values.size(); i++)
        (i == 0 ? cairo_move_to : cairo_line_to)(cr, x.at(plot.tilts[i]), y.at(values[i]));
    cairo_stroke(cr);
    for (size_t i = 0; i < values.size(); i++) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x.at(plot.tilts[i]), y.at(values[i]), MARKER_RADIUS, 0, 2 * M_PI);
    }
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
}

void draw_plot(cairo_t* cr, const TiltPlot& plot)
{
    double lowest = 100, highest = 0;
    for (const std::vector<double>* series : {&plot.iso, &plot.cos})
        for (double v : *series) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    const Axis x = axis_of(plot.tilts.front(), plot.tilts.back(), false, PLOT_LEFT, PLOT_RIGHT);
    const Axis y = axis_of(lowest, highest, true, PLOT_BOTTOM, PLOT_TOP);

    set_font(cr, PLOT_TITLE_SIZE, true);
    text_at(cr, plot.title, PLOT_LEFT, PLOT_TOP - 10, 0, 1);
    set_font(cr, PLOT_TEXT_SIZE, true);
    cairo_set_source_rgb(cr, ISO_COLOUR[0], ISO_COLOUR[1], ISO_COLOUR[2]);
    text_at(cr, "ISO", PLOT_RIGHT - 30, PLOT_TOP - 10, 1, 1);
    cairo_set_source_rgb(cr, COS_COLOUR[0], COS_COLOUR[1], COS_COLOUR[2]);
    text_at(cr, "COS", PLOT_RIGHT, PLOT_TOP - 10, 1, 1);
    cairo_set_source_rgb(cr, 0, 0, 0);

    cairo_set_line_width(cr, FRAME_LINE);
    cairo_rectangle(cr, PLOT_LEFT, PLOT_TOP, PLOT_RIGHT - PLOT_LEFT, PLOT_BOTTOM - PLOT_TOP);
    cairo_stroke(cr);
    draw_ticks(cr, x, false);
    draw_ticks(cr, y, true);
    set_font(cr, PLOT_TEXT_SIZE);
    text_at(cr, "Tilt (degrees)", (PLOT_LEFT + PLOT_RIGHT) / 2, PLOT_HEIGHT - 14, 0.5, 1);
    cairo_save(cr);
    cairo_translate(cr, 14, (PLOT_TOP + PLOT_BOTTOM) / 2);
    cairo_rotate(cr, -M_PI / 2);
    text_at(cr, "Light returned (%)", 0, 0, 0.5, 0);
    cairo_restore(cr);

    draw_series(cr, plot, plot.iso, ISO_COLOUR, x, y);
    draw_series(cr, plot, plot.cos, COS_COLOUR, x, y);
}

}  // namespace

void draw_face_up(cairo_t* cr, const SheetPicture& picture, const Box& box)
{
    const double side = std::min(box.width, box.height);
    cairo_surface_t* surface = picture_surface(picture);
    cairo_save(cr);
    cairo_translate(cr, box.x, box.y);
    cairo_scale(cr, side / picture.size, side / picture.size);
    cairo_set_source_surface(cr, surface, 0, 0);
    // Filtered to the last pixel at the edges, and not beyond them.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, picture.size, picture.size);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);

    cairo_set_line_width(cr, FRAME_LINE);
    cairo_rectangle(cr, box.x, box.y, side, side);
    cairo_stroke(cr);
    set_font(cr, LABEL_SIZE, true);
    text_at(cr, "FACE UP", box.x + side - LABEL_INSET, box.y + LABEL_INSET, 1, 0, true);
    set_font(cr, FIGURES_SIZE);
    text_at(cr, figures_text(picture.iso, picture.cos), box.x, box.y + side + LABEL_INSET, 0, 0);
}

int render_tilt_plot(const TiltPlot& plot, SheetFormat format, std::string& bytes)
{
    return render_page(
        PLOT_WIDTH, PLOT_HEIGHT, plot.title, format, [&](cairo_t* cr) { draw_plot(cr, plot); },
        bytes);
}
