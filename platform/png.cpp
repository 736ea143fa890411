// ---- png.cpp: palette pictures as PNG files, through libpng ----------------------

#include <png.h>

#include <csetjmp>

#include "platform/host.h"

// Writes pixels, one palette index to a byte and rows width bytes apart, as an 8-bit PNG through
// libpng. colours must be from 1 to 256, the room in the palette; f stays open for the caller to
// close, on failure too.
bool write_palette_png(FILE* f, const uint8_t* pixels, int width, int height, int colours)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_color palette[256];
    for (int i = 0; i < colours; i++) {
        const uint32_t rgb = palette_colour(i, colours);
        palette[i] = {png_byte(rgb >> 16), png_byte(rgb >> 8), png_byte(rgb)};
    }
    // libpng reports an error by jumping back here, so this is set before the first call that
    // writes.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, colours);
    png_write_info(png, info);
    for (int y = 0; y < height; y++)
        png_write_row(png, pixels + size_t(y) * width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
