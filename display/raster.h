// The graphics operation set over one full-screen page: an 8-bit
// palette-indexed frame buffer at the size of the chosen adapter. Integer
// pixel coordinates, origin top-left, y down, colours as palette indices.
// Everything is clipped to the screen. This is the only code that writes
// pixels of the frame buffer.
#pragma once

#include <cstdint>
#include <vector>

// Adapter drivers and modes (the values the callers pass and get back).
enum GraphicsDriver { DETECT = 0, CGA = 1, EGA = 3, IBM8514 = 6, HERCMONO = 7, VGA = 9 };
enum GraphicsMode { HERCMONOHI = 0, EGAHI = 1, IBM8514HI = 1, VGAHI = 2, CGAHI = 4 };

enum LineStyle { SOLID_LINE = 0, DOTTED_LINE = 1, USERBIT_LINE = 4 };
enum WriteMode { COPY_PUT = 0, XOR_PUT = 1 };
enum FillPattern { EMPTY_FILL = 0, SOLID_FILL = 1 };
enum TextJustify { LEFT_TEXT = 0, CENTER_TEXT = 1, RIGHT_TEXT = 2, BOTTOM_TEXT = 0, TOP_TEXT = 2 };

constexpr unsigned DOTTED_PATTERN = 0xCCCC;  // two pixels on, two off
constexpr int FONT_SIZE = 8;                 // the built-in font is 8x8 pixels

// The state of the graphics layer. One instance, `raster`.
struct RasterState {
    int driver = 0;               // adapter of the current or last mode; 0 none yet
    int mode = 0;                 // its mode number
    bool active = false;          // graphics mode is on
    int width = 0, height = 0;    // pixels
    int colours = 0;              // 2, 16 or 256
    std::vector<uint8_t> pixels;  // width*height palette indices, row by row

    int colour = 0;      // drawing colour
    int background = 0;  // background colour: clearviewport and EMPTY_FILL
    int line_style = SOLID_LINE;
    unsigned line_pattern = 0xFFFF;  // 16-bit pattern, most significant bit first
    int write_mode = COPY_PUT;
    int fill_pattern = SOLID_FILL;
    int fill_colour = 0;
    int x = 0, y = 0;             // current position
    int justify_h = CENTER_TEXT;  // text justification, 0..2
    int justify_v = CENTER_TEXT;
    double justify_h_fraction = 0.5;  // the fractions the justification was set from
    double justify_v_fraction = 0.5;
};
extern RasterState raster;

// ---- modes ----
// Enters graphics mode. *driver DETECT picks VGA; *driver and *mode come
// back as the adapter and mode entered. The path is unused (drivers are
// built in). The screen is cleared to colour 0; colour, styles and
// justification get their defaults.
void initgraph(int* driver, int* mode, const char* path);
void restorecrtmode();  // the text screen is shown again
void closegraph();      // leaves graphics mode (the frame buffer keeps its last picture)

int getmaxx();
int getmaxy();
int getmaxcolor();
const char* getmodename(int mode);  // printable name of the mode of the current adapter

// ---- colours, styles ----
void setbkcolor(int colour);
void setcolor(int colour);
void clearviewport();  // whole screen to the background colour; position to (0, 0)
void setlinestyle(int style, unsigned pattern, int thickness);  // thickness is always 1
void setwritemode(int mode);
void setfillstyle(int pattern, int colour);

// Sets the text justification from two fractions in 0..1 (0.5 = centre):
// each value is trunc(f*2 + 0.49) clamped to 0..2; the fractions are kept.
void set_justification(double h, double v);
void settextjustify(int h, int v);

// ---- drawing ----
void moveto(int x, int y);
// A line from the current position to (x, y), both ends included, in the
// colour, line style and write mode; the position moves to (x, y). Each pixel
// is written once, so a line drawn twice in XOR_PUT leaves the screen as it was.
void lineto(int x, int y);
void bar(int left, int top, int right, int bottom);  // filled, no outline
void putpixel(int x, int y, int colour);             // plain write, whatever the write mode
int getpixel(int x, int y);                          // 0 outside the screen

// ---- text in the 8x8 font ----
// Draws the text at the current position with the justification: its left
// edge at x - (w*h)/2 and its top row at y - (8*(2 - v))/2 for width w and
// justification h, v. Glyph pixels get the colour; others are left alone.
// The current position does not move.
void outtext(const char* text);
int textwidth(const char* text);   // 8 per character
int textheight(const char* text);  // 8

// ---- images ----
// An image holds a 4-byte header (width - 1 and height - 1, 16 bits each, little
// endian), then per row a one-bit row (ceil(width/8) bytes, most significant
// bit leftmost, set where the pixel is not the background colour: what a
// printer prints as a dot) followed by the row's width palette indices.
constexpr int IMAGE_HEADER = 4;
int imagesize(int left, int top, int right, int bottom);  // bytes getimage writes
void getimage(int left, int top, int right, int bottom, void* image);
void putimage(int left, int top, const void* image, int op);  // op COPY_PUT
