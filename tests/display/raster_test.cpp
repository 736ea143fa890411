// Pixel tests of the graphics layer: small pictures drawn and compared as
// text, one character per pixel ('.' the background, else the colour in hex).

#include <gtest/gtest.h>

#include <string>

#include "display/raster.h"
#include "platform/platform.h"

namespace {

constexpr int BLUE = 1, WHITE = 15;

void enter(int driver)
{
    int mode = 0;
    initgraph(&driver, &mode, "");
    setbkcolor(BLUE);
    setcolor(WHITE);
    clearviewport();
}

// The w x h pixels from (x, y), one text line per row.
std::string picture(int x, int y, int w, int h)
{
    std::string out;
    for (int row = y; row < y + h; row++) {
        for (int col = x; col < x + w; col++) {
            const int p = getpixel(col, row);
            out += p == raster.background ? '.' : "0123456789ABCDEF"[p & 15];
        }
        out += '\n';
    }
    return out;
}

TEST(Raster, AdapterGeometries)
{
    struct Row {
        int driver;
        int maxx, maxy, maxcolor;
    } rows[] = {
        {DETECT, 639, 479, 15},  {CGA, 639, 199, 1},        {EGA, 639, 349, 15},
        {HERCMONO, 719, 347, 1}, {IBM8514, 1023, 767, 255}, {VGA, 639, 479, 15},
    };
    for (const Row& r : rows) {
        int driver = r.driver, mode = -1;
        initgraph(&driver, &mode, "");
        EXPECT_EQ(getmaxx(), r.maxx) << r.driver;
        EXPECT_EQ(getmaxy(), r.maxy) << r.driver;
        EXPECT_EQ(getmaxcolor(), r.maxcolor) << r.driver;
        EXPECT_NE(driver, DETECT);
        EXPECT_STRNE(getmodename(mode), "unknown mode");
    }
}

TEST(Raster, LineIncludesBothEndsInCopyMode)
{
    enter(VGA);
    moveto(1, 1);
    lineto(6, 3);
    EXPECT_EQ(picture(0, 0, 8, 5), "........\n"
                                   ".FF.....\n"
                                   "...FF...\n"
                                   ".....FF.\n"
                                   "........\n");
    EXPECT_EQ(raster.x, 6);
    EXPECT_EQ(raster.y, 3);
}

TEST(Raster, XorLineDrawnTwiceLeavesScreen)
{
    enter(VGA);
    setcolor(12);
    moveto(0, 2);
    lineto(7, 2);  // something under the lines to flip
    const std::vector<uint8_t> before = raster.pixels;
    setcolor(WHITE);
    setwritemode(XOR_PUT);
    moveto(2, 0);
    lineto(2, 4);
    EXPECT_EQ(picture(0, 0, 8, 5), "..E.....\n"
                                   "..E.....\n"
                                   "CC3CCCCC\n"
                                   "..E.....\n"
                                   "..E.....\n");
    moveto(2, 0);
    lineto(2, 4);
    EXPECT_EQ(raster.pixels, before);
    // A long slanted line through the whole screen, twice.
    moveto(-50, 10);
    lineto(700, 333);
    moveto(-50, 10);
    lineto(700, 333);
    EXPECT_EQ(raster.pixels, before);
}

TEST(Raster, LineStyles)
{
    enter(VGA);
    setlinestyle(DOTTED_LINE, 0, 1);
    moveto(0, 0);
    lineto(11, 0);
    setlinestyle(USERBIT_LINE, 0x5555, 1);
    moveto(0, 1);
    lineto(11, 1);
    setlinestyle(USERBIT_LINE, 0xEEEE, 1);
    moveto(11, 2);  // the pattern starts at the line's first point
    lineto(0, 2);
    setlinestyle(SOLID_LINE, 0, 1);
    moveto(0, 3);
    lineto(11, 3);
    EXPECT_EQ(picture(0, 0, 12, 4), "FF..FF..FF..\n"
                                    ".F.F.F.F.F.F\n"
                                    ".FFF.FFF.FFF\n"
                                    "FFFFFFFFFFFF\n");
}

// A wild end point (a ray leaving towards infinity) draws the visible part
// at once and leaves the position there.
TEST(Raster, FarAwayLinesAreCutNotWalked)
{
    enter(VGA);
    moveto(-2000000000, 240);
    lineto(2000000000, 240);
    for (int x = 0; x < 640; x++)
        ASSERT_EQ(getpixel(x, 240), WHITE) << x;
    EXPECT_EQ(raster.x, 2000000000);
    const std::vector<uint8_t> before = raster.pixels;
    moveto(-2000000000, -5);  // misses the screen entirely
    lineto(2000000000, -1999999999);
    EXPECT_EQ(raster.pixels, before);
}

TEST(Raster, BarsFillWithoutOutlineAndClip)
{
    enter(VGA);
    setfillstyle(SOLID_FILL, 14);
    bar(3, 2, 1, 1);  // corners in any order
    setfillstyle(SOLID_FILL, WHITE);
    bar(-5, 4, 0, 100);
    bar(5, 0, 6, 0);
    setfillstyle(EMPTY_FILL, WHITE);
    bar(2, 1, 2, 1);  // empty fill paints the background
    EXPECT_EQ(picture(0, 0, 7, 5), ".....FF\n"
                                   ".E.E...\n"
                                   ".EEE...\n"
                                   ".......\n"
                                   "F......\n");
    setfillstyle(SOLID_FILL, 2);
    bar(630, 470, 900, 900);
    EXPECT_EQ(getpixel(639, 479), 2);
    const std::vector<uint8_t> before = raster.pixels;
    bar(700, 479, 800, 479);  // wholly off the screen
    bar(0, -9, 5, -1);
    EXPECT_EQ(raster.pixels, before);
}

TEST(Raster, JustificationFromFractions)
{
    struct Row {
        double f;
        int value;
    } rows[] = {{0, 0},    {0.2, 0}, {0.3, 1}, {0.5, 1}, {0.75, 1},
                {0.76, 2}, {1, 2},   {-1, 0},  {3, 2}};
    for (const Row& r : rows) {
        set_justification(r.f, 1 - r.f);
        EXPECT_EQ(raster.justify_h, r.value) << r.f;
        EXPECT_EQ(raster.justify_h_fraction, r.f);
        EXPECT_EQ(raster.justify_v_fraction, 1 - r.f);
    }
}

// Text lands with its left edge at x - w*h/2 and its top at y - 8*(2 - v)/2,
// glyph pixels in the colour, the rest untouched.
TEST(Raster, TextPlacedByJustification)
{
    const char* text = "Ab";
    for (int h = 0; h <= 2; h++)
        for (int v = 0; v <= 2; v++) {
            enter(VGA);
            settextjustify(h, v);
            moveto(100, 50);
            outtext(text);
            const int left = 100 - 16 * h / 2, top = 50 - 8 * (2 - v) / 2;
            for (int y = 40; y < 62; y++)
                for (int x = 80; x < 120; x++) {
                    const int cx = x - left, cy = y - top;
                    const bool inside = cx >= 0 && cx < 16 && cy >= 0 && cy < 8;
                    const bool lit =
                        inside && (font_8x8[uint8_t(text[cx / 8])][cy] & (0x80 >> cx % 8));
                    ASSERT_EQ(getpixel(x, y), lit ? WHITE : BLUE)
                        << "h " << h << " v " << v << " at " << x << "," << y;
                }
            EXPECT_EQ(raster.x, 100);
        }
    EXPECT_EQ(textwidth("abc"), 24);
    EXPECT_EQ(textheight("abc"), 8);
}

TEST(Raster, ImageCapturedAndPutBackUnchanged)
{
    enter(EGA);
    setcolor(3);
    moveto(10, 10);
    lineto(20, 14);
    std::vector<uint8_t> image(size_t(imagesize(8, 9, 21, 15)));
    getimage(8, 9, 21, 15, image.data());
    const std::vector<uint8_t> before = raster.pixels;
    setfillstyle(SOLID_FILL, 9);
    bar(0, 0, 40, 40);
    putimage(8, 9, image.data(), COPY_PUT);
    const std::vector<uint8_t> after = raster.pixels;
    for (int y = 0; y <= 40; y++)
        for (int x = 0; x <= 40; x++) {
            const bool in_image = x >= 8 && x <= 21 && y >= 9 && y <= 15;
            ASSERT_EQ(after[y * 640 + x], in_image ? before[y * 640 + x] : 9) << x << "," << y;
        }
}

// A one-row capture's bit row is what a printer prints: a set bit, most
// significant first, for every pixel that is not the background.
TEST(Raster, ImageBitRowMarksDrawnPixels)
{
    enter(VGA);
    putpixel(0, 0, WHITE);
    putpixel(7, 0, 4);
    putpixel(9, 0, WHITE);
    std::vector<uint8_t> image(size_t(imagesize(0, 0, 9, 0)));
    ASSERT_EQ(image.size(), size_t(IMAGE_HEADER + 2 + 10));
    getimage(0, 0, 9, 0, image.data());
    EXPECT_EQ(image[0], 9);  // width - 1
    EXPECT_EQ(image[2], 0);  // height - 1
    EXPECT_EQ(image[IMAGE_HEADER], 0x81);
    EXPECT_EQ(image[IMAGE_HEADER + 1], 0x40);
}

TEST(Raster, PixelsIgnoreWriteModeAndStayOnScreen)
{
    enter(VGA);
    setwritemode(XOR_PUT);
    putpixel(5, 5, 3);
    putpixel(5, 5, 3);
    EXPECT_EQ(getpixel(5, 5), 3);
    putpixel(-1, 5, 3);
    putpixel(640, 5, 3);
    EXPECT_EQ(getpixel(-1, 5), 0);
    EXPECT_EQ(getpixel(640, 480), 0);
}

TEST(Raster, ClearScreenFillsBackground)
{
    enter(CGA);
    setbkcolor(0);
    setcolor(1);
    moveto(0, 0);
    lineto(639, 199);
    clearviewport();
    EXPECT_EQ(std::count(raster.pixels.begin(), raster.pixels.end(), 0), 640 * 200);
}

}  // namespace
