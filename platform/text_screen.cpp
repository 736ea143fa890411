// ---- text_screen.cpp: the 80x25 text screen ------------------------------------

#include <algorithm>
#include <cstring>

#include "platform/host.h"

namespace {

constexpr int DEFAULT_ATTRIBUTE = 7;  // light grey on black
constexpr int TAB_WIDTH = 8;

struct TextScreen {
    TextCell cells[TEXT_ROWS][TEXT_COLUMNS];
    int row = 1, column = 1;  // cursor, from 1
    int attribute = DEFAULT_ATTRIBUTE;
    bool cursor_shown = true;
};

TextScreen make_blank_screen()
{
    TextScreen t;
    for (auto& row : t.cells)
        for (TextCell& cell : row)
            cell = {' ', DEFAULT_ATTRIBUTE};
    return t;
}

TextScreen text = make_blank_screen();

void touched()
{
    host.text_dirty = true;
    host.text_written = true;
}

void scroll_up()
{
    std::memmove(text.cells[0], text.cells[1], sizeof text.cells - sizeof text.cells[0]);
    for (TextCell& cell : text.cells[TEXT_ROWS - 1])
        cell = {' ', uint8_t(text.attribute)};
}

void new_line()
{
    text.column = 1;
    if (++text.row > TEXT_ROWS) {
        scroll_up();
        text.row = TEXT_ROWS;
    }
}

void put_char(unsigned char c)
{
    switch (c) {
    case '\n':
        new_line();
        return;
    case '\r':
        text.column = 1;
        return;
    case '\b':
        text.column = std::max(1, text.column - 1);
        return;
    case '\a':
        return;
    case '\t':
        text.column =
            std::min(TEXT_COLUMNS, (text.column - 1) / TAB_WIDTH * TAB_WIDTH + TAB_WIDTH + 1);
        return;
    default:
        break;
    }
    if (text.column > TEXT_COLUMNS)
        new_line();
    text.cells[text.row - 1][text.column - 1] = {c, uint8_t(text.attribute)};
    text.column++;
}

ssize_t stream_write(void*, const char* data, size_t size)
{
    text_write(std::string_view(data, size));
    return ssize_t(size);
}

}  // namespace

void text_set_attribute(int attr)
{
    text.attribute = attr & 0xFF;
}

void text_clear()
{
    for (auto& row : text.cells)
        for (TextCell& cell : row)
            cell = {' ', uint8_t(text.attribute)};
    text.row = text.column = 1;
    touched();
}

void text_goto(int row, int column)
{
    text.row = std::clamp(row, 1, TEXT_ROWS);
    text.column = std::clamp(column, 1, TEXT_COLUMNS);
    host.text_dirty = true;
}

void text_write(std::string_view s)
{
    for (const char c : s)
        put_char(uint8_t(c));
    touched();
}

TextCell text_cell(int row, int column)
{
    return text.cells[std::clamp(row, 1, TEXT_ROWS) - 1][std::clamp(column, 1, TEXT_COLUMNS) - 1];
}

void text_put(int row, int column, TextCell cell)
{
    if (row < 1 || row > TEXT_ROWS || column < 1 || column > TEXT_COLUMNS)
        return;
    text.cells[row - 1][column - 1] = cell;
    touched();
}

void text_show_cursor(bool shown)
{
    text.cursor_shown = shown;
    host.text_dirty = true;
}

std::string text_read_line(size_t max_length)
{
    std::string line;
    for (;;) {
        const int key = read_key();
        if (key == KEY_ENTER)
            break;
        if (key == 0) {
            read_key();  // extended keys do not edit the line
        } else if (key == KEY_BKSP) {
            if (!line.empty()) {
                line.pop_back();
                text_write("\b \b");
            }
        } else if (key >= 32 && key <= 126 && line.size() < max_length) {
            line += char(key);
            text_write(std::string_view(&line.back(), 1));
        }
    }
    text_write("\n");
    return line;
}

FILE* text_stream()
{
    static FILE* stream = [] {
        FILE* f = fopencookie(nullptr, "w",
                              cookie_io_functions_t{nullptr, stream_write, nullptr, nullptr});
        if (f)
            setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }();
    return stream;
}

void render_text_screen(std::vector<uint8_t>& pixels)
{
    pixels.assign(size_t(TEXT_WIDTH) * TEXT_HEIGHT, 0);
    for (int r = 0; r < TEXT_ROWS; r++)
        for (int c = 0; c < TEXT_COLUMNS; c++) {
            const TextCell cell = text.cells[r][c];
            const uint8_t fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
            const bool cursor = text.cursor_shown && r == text.row - 1 && c == text.column - 1;
            for (int y = 0; y < 16; y++) {
                const uint8_t bits = cursor && y >= 14 ? 0xFF : font_8x16[cell.ch][y];
                uint8_t* out = &pixels[size_t(r * 16 + y) * TEXT_WIDTH + c * 8];
                for (int x = 0; x < 8; x++)
                    out[x] = bits & (0x80 >> x) ? fg : bg;
            }
        }
}
