// ---- raster.cpp: the graphics operations over the frame buffer ----------------

#include "display/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// Keeps one palette-indexed frame buffer and the drawing settings that go with it, and turns
// lines, bars, glyphs and images into pixels there. initgraph has to come first: it resets the
// shared state, sizes the buffer and hands it to the host, and until then width and height are 0,
// so every pixel fails the clipping test. Lines and glyphs reach the buffer through plot; bars,
// single pixels, images and clears write it directly and ignore the write mode. Drawing marks the
// host frame dirty instead of presenting it.
RasterState raster;

namespace {

struct Adapter {
    int driver;
    int mode;
    int width, height, colours;
    const char* mode_name;
};

// The five adapter geometries; the first row is what detection picks. The
// mode names fit the 18 columns of the status field.
const Adapter adapters[] = {
    {VGA, VGAHI, 640, 480, 16, "640x480 VGA"},
    {CGA, CGAHI, 640, 200, 2, "640x200 CGA"},
    {EGA, EGAHI, 640, 350, 16, "640x350 EGA"},
    {HERCMONO, HERCMONOHI, 720, 348, 2, "720x348 Hercules"},
    {IBM8514, IBM8514HI, 1024, 768, 256, "1024x768 IBM 8514"},
};

// DETECT has no row in the table, so it gives nullptr like an unknown driver, and initgraph then
// falls back to the first row.
const Adapter* find_adapter(int driver)
{
    for (const Adapter& a : adapters)
        if (a.driver == driver)
            return &a;
    return nullptr;
}

int colour_mask()
{
    // With 16 colours the mask is 15, so colour 17 becomes 1 and an exclusive-or result stays
    // inside the palette.
    return raster.colours - 1;
}  // colour counts are powers of two

bool on_screen(int x, int y)
{
    return x >= 0 && y >= 0 && x < raster.width && y < raster.height;
}

// The one place a drawing operation writes a pixel: copy or exclusive-or.
void plot(int x, int y, int colour)
{
    if (!on_screen(x, y))
        return;
    uint8_t& p = raster.pixels[size_t(y) * raster.width + x];
    // Plotting the same colour twice restores the pixel: 5 ^ 15 is 10, and 10 ^ 15 is 5 again.
    if (raster.write_mode == XOR_PUT)
        p = uint8_t((p ^ colour) & colour_mask());
    else
        p = uint8_t(colour & colour_mask());
}

void changed()
{
    host_frame.dirty = true;
}

// Coordinates are 16-bit, as on the adapters: a line reaching further is cut
// to that square first, so a wild end point costs no more than a long line.
constexpr int COORDINATE_LIMIT = 32767;

// Cuts the segment to |x|, |y| <= COORDINATE_LIMIT (Liang-Barsky); false
// when it misses that square. Segments inside it are left exactly as given.
bool clip_to_coordinate_range(int& x0, int& y0, int& x1, int& y1)
{
    const int L = COORDINATE_LIMIT;
    const auto inside = [](int v) { return v >= -COORDINATE_LIMIT && v <= COORDINATE_LIMIT; };
    if (inside(x0) && inside(y0) && inside(x1) && inside(y1))
        return true;
    // The subtraction is done in double because the difference of two far-apart ints can overflow.
    const double dx = double(x1) - x0, dy = double(y1) - y0;
    // One p, q pair for each side of the square, in the order left, right, top, bottom: the point
    // at fraction t along the segment is within a side while t * p <= q.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(x0) + L, double(L) - x0, double(y0) + L, double(L) - y0};
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 4; i++) {
        // A zero p means the segment runs parallel to this side, so it is either wholly within it
        // or, with q negative, wholly outside.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
        } else if (p[i] < 0) {
            // A negative p means the segment enters across this side and raises t0; a positive one
            // means it leaves and lowers t1. From (0, 0) to (65534, 0) the right side gives 32767
            // / 65534, so t1 is 0.5 and the line ends at x = 32767.
            t0 = std::max(t0, q[i] / p[i]);
        } else {
            t1 = std::min(t1, q[i] / p[i]);
        }
    }
    if (t0 > t1)
        return false;
    // The start is copied because x0 and y0 are overwritten before the new end is worked out from
    // them.
    const double ax = x0, ay = y0;
    x0 = int(std::lround(ax + t0 * dx));
    y0 = int(std::lround(ay + t0 * dy));
    x1 = int(std::lround(ax + t1 * dx));
    y1 = int(std::lround(ay + t1 * dy));
    return true;
}

int image_row_bytes(int width)
{
    // The bit row is rounded up to whole bytes: a width of 10 takes 2 + 10 = 12 bytes.
    return (width + 7) / 8 + width;
}

}  // namespace

// ---- modes ----

void initgraph(int* driver, int* mode, const char*)
{
    const Adapter* a = find_adapter(*driver);
    if (!a)
        a = &adapters[0];
    RasterState& r = raster;
    // Everything goes back to its default here, so the adapter's values must be filled in
    // afterwards.
    r = RasterState{};
    r.driver = a->driver;
    r.mode = a->mode;
    r.width = a->width;
    r.height = a->height;
    r.colours = a->colours;
    r.pixels.assign(size_t(r.width) * r.height, 0);
    r.colour = r.colours - 1;
    r.fill_colour = r.colours - 1;
    r.active = true;
    *driver = a->driver;
    *mode = a->mode;
    // The host gets a raw pointer into the vector. The drawing functions write in place and never
    // resize it, so the address holds until the next initgraph.
    host_show_graphics(r.pixels.data(), r.width, r.height, r.colours);
}

void restorecrtmode()
{
    raster.active = false;
    host_show_text();
}

void closegraph()
{
    raster.active = false;
}

int getmaxx()
{
    return raster.width - 1;
}
int getmaxy()
{
    return raster.height - 1;
}
int getmaxcolor()
{
    return raster.colours - 1;
}

const char* getmodename(int mode)
{
    // The mode number alone is ambiguous, since EGAHI and IBM8514HI are both 1, so the driver has
    // to match too.
    for (const Adapter& a : adapters)
        if (a.driver == raster.driver && a.mode == mode)
            return a.mode_name;
    return "unknown mode";
}

// ---- colours, styles ----

void setbkcolor(int colour)
{
    raster.background = colour & colour_mask();
}
void setcolor(int colour)
{
    raster.colour = colour & colour_mask();
}

void clearviewport()
{
    std::fill(raster.pixels.begin(), raster.pixels.end(), uint8_t(raster.background));
    raster.x = raster.y = 0;
    set_snapshot_field(SNAP_STATUS, "");
    set_snapshot_field(SNAP_CUT, "");
    set_snapshot_field(SNAP_PROMPT, "");
    changed();
}

void setlinestyle(int style, unsigned pattern, int)
{
    // The pattern argument counts only for USERBIT_LINE; the dotted style brings its own, and
    // other styles draw solid.
    raster.line_style = style;
    if (style == DOTTED_LINE)
        raster.line_pattern = DOTTED_PATTERN;
    else if (style == USERBIT_LINE)
        raster.line_pattern = pattern & 0xFFFF;
    else
        raster.line_pattern = 0xFFFF;
}

void setwritemode(int mode)
{
    raster.write_mode = mode == XOR_PUT ? XOR_PUT : COPY_PUT;
}

void setfillstyle(int pattern, int colour)
{
    raster.fill_pattern = pattern;
    raster.fill_colour = colour & colour_mask();
}

static int justification_value(double f)
{
    // 0.5 gives trunc(1.49) = 1 and 1.0 gives trunc(2.49) = 2, while 0.25 gives trunc(0.99) = 0.
    return std::clamp(int(std::trunc(f * 2 + 0.49)), 0, 2);
}

void set_justification(double h, double v)
{
    raster.justify_h_fraction = h;
    raster.justify_v_fraction = v;
    settextjustify(justification_value(h), justification_value(v));
}

void settextjustify(int h, int v)
{
    raster.justify_h = std::clamp(h, 0, 2);
    raster.justify_v = std::clamp(v, 0, 2);
}

// ---- drawing ----

void moveto(int x, int y)
{
    raster.x = x;
    raster.y = y;
}

void lineto(int x1, int y1)
{
    int x = raster.x, y = raster.y;
    // Clipping changes x1 and y1, so the true end is kept: the next chained line must start from
    // there, not from the cut point.
    const int end_x = x1, end_y = y1;
    if (clip_to_coordinate_range(x, y, x1, y1)) {
        // Bresenham's method for all directions, with dy held negative. From (0, 0) to (3, 1), err
        // starts at 2 and the pixels are (0, 0), (1, 0), (2, 1) and (3, 1).
        const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
        const int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
        int err = dx + dy;
        for (unsigned bit = 0;; bit++) {
            // The pattern starts afresh with each call and repeats every 16 pixels.
            if (raster.line_pattern & (0x8000u >> (bit % 16)))
                plot(x, y, raster.colour);
            // The test comes after the plot, so a line of zero length still draws one dot;
            // views.cpp marks points that way.
            if (x == x1 && y == y1)
                break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
    raster.x = end_x;
    raster.y = end_y;
    changed();
}

void bar(int left, int top, int right, int bottom)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, raster.width - 1);
    bottom = std::min(bottom, raster.height - 1);
    if (left > right || top > bottom)
        return;
    // Only EMPTY_FILL is told apart; any other pattern fills solid.
    const int colour = raster.fill_pattern == EMPTY_FILL ? raster.background : raster.fill_colour;
    for (int y = top; y <= bottom; y++)
        std::fill_n(&raster.pixels[size_t(y) * raster.width + left], right - left + 1,
                    uint8_t(colour));
    changed();
}

void putpixel(int x, int y, int colour)
{
    if (!on_screen(x, y))
        return;
    raster.pixels[size_t(y) * raster.width + x] = uint8_t(colour & colour_mask());
    changed();
}

int getpixel(int x, int y)
{
    return on_screen(x, y) ? raster.pixels[size_t(y) * raster.width + x] : 0;
}

// ---- text ----

int textwidth(const char* text)
{
    return FONT_SIZE * int(std::strlen(text));
}
int textheight(const char*)
{
    return FONT_SIZE;
}

void outtext(const char* text)
{
    // For five characters, 40 pixels wide, justification 0, 1 or 2 puts the left edge at x, x - 20
    // or x - 40. Vertically, 0, 1 or 2 puts the top at y - 8, y - 4 or y.
    const int left = raster.x - textwidth(text) * raster.justify_h / 2;
    const int top = raster.y - FONT_SIZE * (2 - raster.justify_v) / 2;
    // Glyphs are plotted in copy mode even when lines are being exclusive-ored; the caller's mode
    // is put back afterwards.
    const int mode = raster.write_mode;
    raster.write_mode = COPY_PUT;
    for (int i = 0; text[i]; i++) {
        // The cast keeps characters above 127 from becoming negative indices where char is signed.
        const uint8_t* glyph = font_8x8[uint8_t(text[i])];
        for (int row = 0; row < FONT_SIZE; row++)
            for (int col = 0; col < FONT_SIZE; col++)
                if (glyph[row] & (0x80 >> col))
                    plot(left + FONT_SIZE * i + col, top + row, raster.colour);
    }
    raster.write_mode = mode;
    changed();
}

// ---- images ----

int imagesize(int left, int top, int right, int bottom)
{
    const int w = std::abs(right - left) + 1, h = std::abs(bottom - top) + 1;
    return IMAGE_HEADER + h * image_row_bytes(w);
}

// The caller provides the buffer, which must hold at least imagesize bytes for the same corners.
void getimage(int left, int top, int right, int bottom, void* image)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    const int w = right - left + 1, h = bottom - top + 1;
    uint8_t* out = static_cast<uint8_t*>(image);
    out[0] = uint8_t((w - 1) & 0xFF);
    out[1] = uint8_t((w - 1) >> 8);
    out[2] = uint8_t((h - 1) & 0xFF);
    out[3] = uint8_t((h - 1) >> 8);
    out += IMAGE_HEADER;
    const int bits = (w + 7) / 8;
    for (int y = top; y <= bottom; y++) {
        // The loop only sets bits, so the bit row must be zeroed first.
        std::memset(out, 0, bits);
        for (int i = 0; i < w; i++) {
            const int p = getpixel(left + i, y);
            out[bits + i] = uint8_t(p);
            if (p != raster.background)
                out[i / 8] |= uint8_t(0x80 >> (i % 8));
        }
        out += bits + w;
    }
}

void putimage(int left, int top, const void* image, int)
{
    // The operation argument is ignored and the pixels are always copied. They come from the
    // palette indices; the bit row is skipped.
    const uint8_t* in = static_cast<const uint8_t*>(image);
    const int w = (in[0] | in[1] << 8) + 1, h = (in[2] | in[3] << 8) + 1;
    in += IMAGE_HEADER;
    const int bits = (w + 7) / 8;
    for (int row = 0; row < h; row++) {
        // Pixels off the screen are skipped one by one, while the input still advances by whole
        // rows, so a partly visible image stays aligned.
        for (int i = 0; i < w; i++)
            if (on_screen(left + i, top + row))
                raster.pixels[size_t(top + row) * raster.width + left + i] = in[bits + i];
        in += bits + w;
    }
    changed();
}
