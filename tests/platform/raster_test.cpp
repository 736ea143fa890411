// Pixel tests of the graphics layer.

#include <gtest/gtest.h>

#include "display/raster.h"

namespace {

void enter_vga() {
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
}

TEST(Raster, LineDrawnTwiceInXorLeavesScreen) {
    enter_vga();
    setbkcolor(1);
    clearviewport();
    const std::vector<uint8_t> before = raster.pixels;
    setcolor(15);
    setwritemode(XOR_PUT);
    moveto(10, 10);
    lineto(200, 77);
    // Without this check the test would also pass if lineto drew nothing.
    EXPECT_NE(raster.pixels, before);
    // lineto moves the pen to its end point, so the second pass must return to the start.
    moveto(10, 10);
    lineto(200, 77);
    EXPECT_EQ(raster.pixels, before);
}

}  // namespace
