// The face-up picture as PNG bytes, so that a failure leaves no file behind.
#include <csetjmp>
#include <png.h>

#include "optics/optics.h"

// libpng calls this with each piece of encoded output, and the pieces gather in order in the
// string registered as its I/O pointer.
static void append_bytes(png_structp png, png_bytep data, size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
}

bool encode_rgb_png(const std::vector<uint8_t>& rgb, int width, int height, std::string& bytes)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // With no error handler given, libpng reports a failure in any later call by jumping back
    // here; bytes may then hold part of a picture.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    bytes.clear();
    png_set_write_fn(png, &bytes, append_bytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding: at width 256, row 2 starts at byte 1536. The size_t cast
    // keeps the product out of int range limits.
    for (int y = 0; y < height; y++)
        png_write_row(png, &rgb[size_t(y) * width * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
