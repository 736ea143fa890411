// ---- dump.cpp: the dialogue and the two printers -------------------------------

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "display/display.h"
#include "platform/platform.h"
#include "printing/printing.h"

namespace {

constexpr double MONITOR_SHAPE = 0.75;          // height per width of the 4:3 monitor
constexpr double DEFAULT_PRINTER_ASPECT = 1.2;  // 72 rows per inch down, 60 pixels per inch across
// Larger aspects would print metres of paper per screen, and an infinite
// one would repeat a row for ever.
constexpr double MAX_PRINTER_ASPECT = 10;
constexpr int HP_LEFT_MARGIN = 128;  // dots the LaserJet moves right first
constexpr int BAND_ROWS = 8;         // pins of the Proprinter's head

// The part of each screen row a dump prints: from column left, bytes of 8 pixels.
struct DumpRow {
    int left;
    int bytes;
};

DumpRow hp_row()
{
    return {0, (screen.maxx + 1) / 8};  // the whole screen, menu column included
}

DumpRow ibm_row()
{
    return {screen.menu_width, (screen.maxx - screen.menu_width + 1) / 8};  // the drawing area
}

int capture_size(const DumpRow& row)
{
    return imagesize(row.left, 0, row.left + 8 * row.bytes - 1, 0);
}

// False after "isize too big" when the graphics layer cannot capture such a row.
bool capture_fits(const DumpRow& row)
{
    if (capture_size(row) >= 0)
        return true;
    show_message("isize too big");
    return false;
}

// The one-bit row of screen row y: a set bit, most significant leftmost, is
// a pixel that is not the background.
const uint8_t* capture_row(std::vector<uint8_t>& image, const DumpRow& row, int y)
{
    getimage(row.left, y, row.left + 8 * row.bytes - 1, y, image.data());
    return image.data() + IMAGE_HEADER;
}

// Calls print(y) once per printed copy of screen row y, ratio copies per row
// on the average, until the stream reports an error.
void repeat_rows(std::FILE* out, double ratio, const std::function<void(int)>& print)
{
    double acc = 0;
    for (int y = 0; y <= screen.maxy && !std::ferror(out); y++) {
        acc += ratio;
        for (; acc >= 1; acc -= 1)
            print(y);
    }
}

double row_ratio()
{
    return (screen.maxx + 1) * MONITOR_SHAPE / (screen.maxy + 1);
}

// One pass of the print head over the rows of a band: each pixel column as
// two dot columns, row 0 on the top pin.
void print_band(std::FILE* out, const std::vector<uint8_t>& band, int rows, int bytes)
{
    const int dots = 2 * 8 * bytes;
    const uint8_t graphics[] = {27, 'L', uint8_t(dots % 256), uint8_t(dots / 256)};
    std::fwrite(graphics, 1, sizeof graphics, out);
    for (int i = 0; i < bytes; i++)
        for (int mask = 128; mask; mask >>= 1) {
            uint8_t column = 0;
            for (int j = 0; j < rows; j++)
                if (band[size_t(j) * bytes + i] & mask)
                    column |= uint8_t(128 >> j);
            std::fputc(column, out);
            std::fputc(column, out);
        }
    std::fputs("\r\n", out);
}

// Writes a dump to the printer port. Returns 1, or -1 after "Cannot open
// lpt1" or "Printer error".
int to_printer(const std::function<void(std::FILE*)>& write)
{
    std::FILE* port = open_printer();
    if (!port) {
        show_message("Cannot open lpt1");
        return -1;
    }
    write(port);
    if (close_printer(port) != 0) {
        show_message("Printer error");
        return -1;
    }
    return 1;
}

}  // namespace

void screen_dump_dialogue(DumpState& state, const DumpFiles& files)
{
    std::string answer;
    ask("Screen dump to HP Jet or IBM Pro printer (h or i)?", answer);
    const char first = answer[0];
    int result = 0;
    if (first == 'i' || first == 'I') {
        if (state.printer_aspect == 0) {
            ask("Aspect ratio of printer (Enter for 1.2)?", state.printer_aspect);
            if (state.printer_aspect == NO_ANSWER)
                state.printer_aspect = DEFAULT_PRINTER_ASPECT;
        }
        if (!(state.printer_aspect >= 0 && state.printer_aspect <= MAX_PRINTER_ASPECT)) {
            show_message(range_message(0, MAX_PRINTER_ASPECT).c_str());
            state.printer_aspect = 0;
            return;
        }
        result = dump_ibm(state.printer_aspect);
    } else if (first == 'h' || first == 'y') {  // a left click answers "y"
        result = dump_hp(0, files);
    } else if (first == 'H') {
        result = dump_hp(1, files);
    }
    if (result == 1)
        show_message("Dump done");
}

int dump_hp(int to_file, const DumpFiles& files)
{
    if (!capture_fits(hp_row()))
        return -1;
    if (!to_file)
        return to_printer(write_hp_raster);
    std::string name;
    ask("File name?", name);
    if (name == NO_ANSWER_TEXT)
        return 0;
    OutputFile out = files.open(name);
    if (!out.stream)
        return 0;
    write_hp_raster(out.stream);
    return files.close(out, name) == 0 ? 1 : -1;
}

int dump_ibm(double aspect)
{
    if (!capture_fits(ibm_row()))
        return -1;
    return to_printer([aspect](std::FILE* port) { write_ibm_bit_image(port, aspect); });
}

void write_hp_raster(std::FILE* out)
{
    const DumpRow row = hp_row();
    std::vector<uint8_t> image(capture_size(row));
    std::fprintf(out, "\033*p%dX", HP_LEFT_MARGIN);
    std::fputs("\033*t150R", out);  // 150 dots per inch
    std::fprintf(out, "\033*r%dS", 8 * row.bytes);
    std::fputs("\033*r1A", out);  // raster graphics from the cursor
    repeat_rows(out, row_ratio(), [&](int y) {
        std::fprintf(out, "\033*b%dW", row.bytes);
        std::fwrite(capture_row(image, row, y), 1, row.bytes, out);
    });
    std::fputs("\033*rB", out);
    std::fputs("\n", out);
}

void write_ibm_bit_image(std::FILE* out, double aspect)
{
    const DumpRow row = ibm_row();
    std::vector<uint8_t> image(capture_size(row));
    std::vector<uint8_t> band(size_t(BAND_ROWS) * row.bytes);
    const uint8_t line_spacing[] = {27, '3', 24};  // 24/216 inch: one band
    std::fwrite(line_spacing, 1, sizeof line_spacing, out);
    int rows = 0;
    repeat_rows(out, row_ratio() * aspect, [&](int y) {
        std::memcpy(&band[size_t(rows) * row.bytes], capture_row(image, row, y), row.bytes);
        if (++rows == BAND_ROWS) {
            print_band(out, band, rows, row.bytes);
            rows = 0;
        }
    });
    if (rows > 0) {
        print_band(out, band, rows, row.bytes);
        std::fputs("\r\n", out);
    }
}
