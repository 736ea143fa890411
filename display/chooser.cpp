// ---- chooser.cpp: the file chooser on the text screen ---------------------------
// A grid of 5 columns by 22 rows of names; the user moves a highlight with the
// keys or the mouse, pages through long directories, enters subdirectories and
// changes the wildcard. The choice is taken from the name table by cell, not
// read back from the screen, so names with blanks or longer than a cell work.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "display/display.h"
#include "platform/platform.h"

std::string chooser_wildcard[2] = {"*.O*", "*.?3D"};

namespace {

constexpr const char* TITLES[2] = {"Open a Project", "L&S Import"};
constexpr int NORMAL_ATTRIBUTE = 31;     // white on blue
constexpr int HIGHLIGHT_ATTRIBUTE = 14;  // yellow on black
constexpr uint8_t MARKER = 16;           // the PC's right-pointing triangle
constexpr int COLUMNS = 5;
constexpr int FIRST_ROW = 3, LAST_ROW = 24;
constexpr int ROWS = LAST_ROW - FIRST_ROW + 1;  // 22
constexpr int CELL_WIDTH = 15;
constexpr int PAGE_ENTRIES = 108;  // cells 1..108; cell 0 and 109 are for paging
constexpr int PAGE_STEP = 107;     // so the last entry of a page opens the next
constexpr int HIGHLIGHT_WIDTH = 14;
// A name wider than this is cut and ends in "~", so it stays under the
// highlight and clear of the next column's marker.
constexpr size_t SHOWN_NAME = 13;
constexpr size_t MAX_WILDCARD = 127;
constexpr char DRIVE = 'C';  // the whole file system is the one drive
// The mouse moves in units of the text screen's pixels, one glyph 8 x 16, so
// that the host's linear map from the pointer lands in the cell under it.
constexpr int UNITS_PER_COLUMN = 8, UNITS_PER_ROW = 16;
constexpr int KEY_ENTER_CODE = 13, KEY_ESC_CODE = 27;

int name_column(int column)
{
    return 4 + CELL_WIDTH * (column - 1);
}

int cell_of(int column, int row)
{
    return (column - 1) * ROWS + (row - FIRST_ROW);
}

bool mouse_present()
{
    return screen.mouse_buttons > 0;
}

// The files that match the pattern, sorted, then the subdirectories with a
// trailing "/", sorted. Names beginning with "." are left out, ".." is kept.
std::vector<std::string> directory_entries(const std::string& pattern)
{
    std::vector<std::string> files, directories;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("."), closedir);
    if (!dir)
        return files;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name[0] == '.' && name.compare(0, 2, "..") != 0)
            continue;
        struct stat info;
        if (stat(name.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            directories.push_back(name + "/");
        else if (S_ISREG(info.st_mode) && wildcard_match(pattern, name))
            files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    std::sort(directories.begin(), directories.end());
    files.insert(files.end(), directories.begin(), directories.end());
    return files;
}

std::string current_directory()
{
    std::error_code error;
    std::string path = std::filesystem::current_path(error).string();
    return error ? "" : path;
}

void write_at(int row, int column, const std::string& text)
{
    text_goto(row, column);
    text_write(text);
}

void write_heading(int kind, const std::string& pattern)
{
    std::string directory = current_directory();
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    std::string heading = std::string(TITLES[kind]) + ";  File spec: " + directory + pattern;
    // Row 1 from column 4: a deep path loses its start, never the pattern.
    const size_t room = TEXT_COLUMNS - 3;
    if (heading.size() > room)
        heading = "..." + heading.substr(heading.size() - (room - 3));
    write_at(1, 4, heading);
}

void write_cell(int cell, const std::string& text)
{
    std::string shown = text.size() > SHOWN_NAME ? text.substr(0, SHOWN_NAME - 1) + "~" : text;
    shown.resize(CELL_WIDTH, ' ');
    write_at(FIRST_ROW + cell % ROWS, name_column(1 + cell / ROWS), shown);
}

void set_highlight(int column, int row, bool lit)
{
    const int first = name_column(column) - 1;
    for (int c = first; c < first + HIGHLIGHT_WIDTH; c++) {
        TextCell cell = text_cell(row, c);
        if (c == first)
            cell.ch = lit ? MARKER : ' ';
        cell.attr = lit ? HIGHLIGHT_ATTRIBUTE : NORMAL_ATTRIBUTE;
        text_put(row, c, cell);
    }
}

// The grid column and row of the cell under the mouse: a cell reaches from
// its marker column to the next cell's.
int column_under(int x)
{
    const int text_column = x / UNITS_PER_COLUMN + 1;
    return std::clamp((text_column - name_column(1) + 1) / CELL_WIDTH + 1, 1, COLUMNS);
}

int row_under(int y)
{
    return std::clamp(y / UNITS_PER_ROW + 1, FIRST_ROW, LAST_ROW);
}

// Waits for a key, following the mouse meanwhile; a mouse button is Enter.
// Extended keys come as EXTENDED + scan code.
int next_key(int& column, int& row)
{
    if (mouse_present()) {
        const int centre_column = name_column(column) - 1 + HIGHLIGHT_WIDTH / 2;
        mouse_set_position(UNITS_PER_COLUMN * (centre_column - 1) + UNITS_PER_COLUMN / 2,
                           UNITS_PER_ROW * (row - 1) + UNITS_PER_ROW / 2);
        while (!key_waiting()) {
            const MouseState mouse = mouse_read();
            const int c = column_under(mouse.x);
            const int r = row_under(mouse.y);
            if (c != column || r != row) {
                set_highlight(column, row, false);
                column = c;
                row = r;
                set_highlight(column, row, true);
            }
            if (mouse.buttons) {
                wait_button_release();
                return KEY_ENTER_CODE;
            }
        }
    }
    const int key = read_key();
    return key == 0 ? EXTENDED + read_key() : key;
}

// Moves the highlight over the grid until Enter or Esc. Returns the cell
// chosen, or -1 for Esc.
int select_cell()
{
    int column = 1, row = FIRST_ROW;
    set_highlight(column, row, true);
    for (;;) {
        const int key = next_key(column, row);
        set_highlight(column, row, false);
        switch (key) {
        case 8:
        case '4':
        case EXTENDED + SCAN_LEFT:
            column = std::max(column - 1, 1);
            break;
        case 9:
        case ' ':
        case '6':
        case EXTENDED + SCAN_RIGHT:
            column = std::min(column + 1, COLUMNS);
            break;
        case '2':
        case EXTENDED + SCAN_DOWN:
            row = std::min(row + 1, LAST_ROW);
            break;
        case '8':
        case EXTENDED + SCAN_UP:
            row = std::max(row - 1, FIRST_ROW);
            break;
        case KEY_ENTER_CODE:
            return cell_of(column, row);
        case KEY_ESC_CODE:
            return -1;
        }
        set_highlight(column, row, true);
    }
}

// What the user picked in the grid.
enum PickKind { PICK_NOTHING, PICK_ENTRY, PICK_FILE_SPEC };
struct Pick {
    PickKind kind = PICK_NOTHING;
    std::string name;  // PICK_ENTRY: the file, or the directory with its "/"
};

// Shows the entries page by page and lets the user pick one.
Pick pick_entry(int kind, const std::string& pattern, const std::vector<std::string>& entries)
{
    const int count = int(entries.size());
    const int last_page = count / PAGE_STEP;
    for (int page = 0; page <= last_page;) {
        const int first = page * PAGE_STEP;
        const int shown = std::min(PAGE_ENTRIES, count - first);
        text_set_attribute(NORMAL_ATTRIBUTE);
        text_clear();
        write_heading(kind, pattern);
        write_cell(0, page == 0 ? "<file spec>" : "<previous>");
        for (int i = 0; i < shown; i++)
            write_cell(1 + i, entries[first + i]);
        const bool more = first + shown < count;
        if (more)
            write_cell(1 + shown, "<more>");

        const int cell = select_cell();
        if (cell < 0)
            return {};
        if (cell == 0 && page == 0)
            return {PICK_FILE_SPEC, ""};
        if (cell == 0) {
            page--;
        } else if (cell <= shown) {
            return {PICK_ENTRY, entries[first + cell - 1]};
        } else if (more && cell == 1 + shown) {
            page++;
        } else {
            return {};  // an empty cell
        }
    }
    return {};
}

std::string first_word(const std::string& line)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    return line.substr(start, line.find_first_of(" \t", start) - start);
}

void blank_heading()
{
    write_at(1, 4, std::string(TEXT_COLUMNS - 3, ' '));
    text_goto(1, 4);
}

void drive_and_wildcard_dialogue(int kind)
{
    text_set_attribute(NORMAL_ATTRIBUTE);
    blank_heading();
    text_show_cursor(true);
    text_write(std::string("Disk drive (default is ") + DRIVE + ":)? ");
    const std::string drive = first_word(text_read_line(MAX_WILDCARD));
    if (!drive.empty() && std::toupper(static_cast<unsigned char>(drive[0])) != DRIVE) {
        blank_heading();
        text_write("Invalid drive.  Drive not changed.  Press Enter: ");
        text_read_line(MAX_WILDCARD);
    }
    blank_heading();
    text_write("New wildcard (default is " + chooser_wildcard[kind] + ")? ");
    const std::string wildcard = first_word(text_read_line(MAX_WILDCARD));
    if (!wildcard.empty())
        chooser_wildcard[kind] = wildcard.substr(0, MAX_WILDCARD);
}

bool same_letter(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// "*" any run, "?" one character, others themselves regardless of case. On a
// mismatch the last "*" takes one more character, so the cost stays bounded.
bool plain_match(std::string_view pattern, std::string_view name)
{
    size_t p = 0, n = 0;
    size_t star = std::string_view::npos, star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || same_letter(pattern[p], name[n]))) {
            p++;
            n++;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name)
{
    // A final ".*" also takes a name without an extension: "*.*" lists every file.
    if (pattern.ends_with(".*") && plain_match(pattern.substr(0, pattern.size() - 2), name))
        return true;
    return plain_match(pattern, name);
}

std::string choose_file(int kind)
{
    kind = kind == CHOOSE_GDP3DA ? CHOOSE_GDP3DA : CHOOSE_PROJECT;
    if (mouse_present()) {
        mouse_set_range(0, 0, TEXT_COLUMNS * UNITS_PER_COLUMN - 1);
        mouse_set_range(1, 0, TEXT_ROWS * UNITS_PER_ROW - 1);
    }
    for (;;) {
        const std::string pattern = chooser_wildcard[kind];
        text_show_cursor(false);
        Pick pick;
        for (;;) {
            const std::vector<std::string> entries = directory_entries(pattern);
            if (entries.empty())
                break;
            pick = pick_entry(kind, pattern, entries);
            if (pick.kind != PICK_ENTRY || pick.name.back() != '/')
                break;
            pick.name.pop_back();
            // A directory that cannot be entered: the same one is listed again.
            std::error_code ignored;
            std::filesystem::current_path(pick.name, ignored);
        }
        if (pick.kind == PICK_FILE_SPEC) {
            drive_and_wildcard_dialogue(kind);
            continue;
        }
        text_show_cursor(true);
        return pick.kind == PICK_ENTRY ? pick.name : "";
    }
}
