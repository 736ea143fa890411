// ---- snapshot.cpp: the screen written as PNG or as text ------------------------

#include <cstring>

#include "platform/host.h"

namespace {

// Trailing blanks are dropped from every line a text snapshot holds.
std::string without_trailing_blanks(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void append_utf8(std::string& out, uint32_t u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | u >> 6);
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | u >> 12);
        out += char(0x80 | (u >> 6 & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

std::string text_snapshot() {
    std::string out;
    if (graphics_shown()) {
        static const char* const labels[3] = {"status: ", "cut: ", "prompt: "};
        for (int f = 0; f < 3; f++) out += without_trailing_blanks(labels[f] + host.fields[f]) + "\n";
        return out;
    }
    for (int row = 1; row <= TEXT_ROWS; row++) {
        std::string line;
        for (int column = 1; column <= TEXT_COLUMNS; column++) {
            const uint32_t u = pc_code_points[text_cell(row, column).ch];
            append_utf8(line, u ? u : ' ');
        }
        out += without_trailing_blanks(line) + "\n";
    }
    return out;
}

}  // namespace

void set_snapshot_field(SnapField field, std::string_view text) {
    if (!text.empty() && text[0] == '\t') text.remove_prefix(1);
    host.fields[field] = without_trailing_blanks(std::string(text));
}

bool write_snapshot(const std::string& path) {
    const bool png = path.ends_with(".png");
    if (!png && !path.ends_with(".txt")) {
        std::fprintf(stderr, "orlith: a snapshot is NAME.png or NAME.txt, not %s\n", path.c_str());
        return false;
    }
    FILE* f = std::fopen(path.c_str(), png ? "wb" : "w");
    bool written = f != nullptr;
    if (f && png && graphics_shown()) {
        written = write_palette_png(f, host_frame.pixels, host_frame.width, host_frame.height, host_frame.colours);
    } else if (f && png) {
        std::vector<uint8_t> pixels;
        render_text_screen(pixels);
        written = write_palette_png(f, pixels.data(), TEXT_WIDTH, TEXT_HEIGHT, 16);
    } else if (f) {
        const std::string text = text_snapshot();
        written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    }
    if (f && std::fclose(f) != 0) written = false;
    if (!written) std::fprintf(stderr, "orlith: cannot write the snapshot %s\n", path.c_str());
    return written;
}
