// ---- menus.cpp: the function-key menus -------------------------------------

#include <cstdio>

#include "display/display.h"
#include "platform/platform.h"

namespace {

enum MenuId { MAIN_MENU, FILE_MENU, EDIT_MENU, CUT_MENU, POINT_MENU, UTILITY_MENU, IMPEXP_MENU };
constexpr int SAME_MENU = -1;  // an ordinary item: its menu stays on the screen
constexpr int MENU_ITEMS = 8;  // F1..F8

// One item: its row text, the command key it sends (blank: it only opens a
// menu), whether the command works at the cursor, and the menu shown next.
struct MenuItem {
    const char* label;
    char key;
    int needs_point;
    int target;
};
struct Menu {
    const char* title;
    MenuItem items[MENU_ITEMS];  // on F1..F8; a null label ends the menu
};

constexpr MenuItem OPENS(const char* label, int menu)
{
    return {label, ' ', 0, menu};
}
constexpr MenuItem ITEM(const char* label, char key)
{
    return {label, key, 0, SAME_MENU};
}
constexpr MenuItem AT_POINT(const char* label, char key)
{
    return {label, key, 1, SAME_MENU};
}

const Menu menus[] = {
    {"MAIN MENU",
     {OPENS(">File", FILE_MENU), OPENS(">Edit", EDIT_MENU), OPENS(">Cut Facets", CUT_MENU),
      OPENS(">Utility", UTILITY_MENU), OPENS(">Imp/Exp", IMPEXP_MENU)}},
    {"FILE MENU",
     {ITEM("Open", 'O'), ITEM("Save", 's'), ITEM("Save as", 'S'), ITEM("List", 'L'),
      ITEM("Read", 'R'), ITEM("Write", 'W'), ITEM("Quit", 'Q'), OPENS(">Main Menu", MAIN_MENU)}},
    {"EDIT MENU",
     {ITEM("Index gear", 'g'), ITEM("Symmetry", 'y'), ITEM("Ref. index", 'I'), ITEM("List", 'l'),
      ITEM("Timelapse", 't'), ITEM("Playback", 'P'), AT_POINT("Name Facet", 'n'),
      OPENS(">Main Menu", MAIN_MENU)}},
    {"CUT FACETS MENU",
     {OPENS(">Point Menu", POINT_MENU), ITEM("Index", 'i'), ITEM("Angle", 'a'), ITEM("Undo", 'u'),
      AT_POINT("Zoom", 'z'), ITEM("Redraw", 'd'), AT_POINT("Raytrace", 'w'),
      OPENS(">Main Menu", MAIN_MENU)}},
    {"POINT MENU",
     {AT_POINT("Meet pt", 'm'), AT_POINT("Pt on edge", 'e'), AT_POINT("Pt on facet", 'f'),
      AT_POINT("Pierce zero", 'p'), ITEM("Query user", 'q'), AT_POINT("Z-axis incpt", 'Z'),
      OPENS(">Cut Menu", CUT_MENU)}},
    {"UTILITY MENU",
     {ITEM("Xfer stone", 'x'), AT_POINT("Change facet", 'C'), AT_POINT("Kill tier", 'K'),
      AT_POINT("Rotate", 'r'), ITEM("Scale", 'X'), AT_POINT("Center side", 'c'),
      AT_POINT("Tan. ratio", 'T'), OPENS(">Main Menu", MAIN_MENU)}},
    {"IMP/EXP MENU",
     {ITEM("L&S export", 'E'), ITEM("L&S import", 'M'), OPENS(">Main Menu", MAIN_MENU)}},
};

constexpr int MENU_X = 5;        // left edge of every row, pixels
constexpr int TITLE_Y = 24;      // top of the title row
constexpr int FIRST_ROW_Y = 42;  // top of the F1 row
constexpr int ROW_HEIGHT = 14;
constexpr int HELP_ROW = 8;   // the F9 line
constexpr int PRINT_ROW = 9;  // the F10 line

// The item on function key F(row + 1), or nullptr.
const MenuItem* item_at(int menu, int row)
{
    if (row < 0 || row >= MENU_ITEMS || !menus[menu].items[row].label)
        return nullptr;
    return &menus[menu].items[row];
}

// The 18 characters of a row; the ">" of a menu opener stands out one column.
void row_text(int menu, int row, char (&text)[19])
{
    if (row == HELP_ROW) {
        std::snprintf(text, sizeof text, "F%-2d %-12s %c", 9, "Help", 'h');
    } else if (row == PRINT_ROW) {
        std::snprintf(text, sizeof text, "F%2d %-12s  ", 10, "Print Scrn");
    } else if (const MenuItem* item = item_at(menu, row)) {
        std::snprintf(text, sizeof text, item->label[0] == '>' ? "F%1d %-13s %c" : "F%-2d %-12s %c",
                      row + 1, item->label, item->key);
    } else {
        std::snprintf(text, sizeof text, "%-18s", "");
    }
}

void draw_row(int menu, int row, int style)
{
    char text[19];
    row_text(menu, row, text);
    text_at(MENU_X, FIRST_ROW_Y + ROW_HEIGHT * row, text, style);
}

}  // namespace

int menu_key(int scan, int* needs_point)
{
    Display& d = display;
    if (needs_point)
        *needs_point = 0;
    if (d.current_menu < 0) {
        d.current_menu = MAIN_MENU;
        draw_menu(MAIN_MENU);
    }
    if (scan == 0) {
        draw_menu(d.current_menu);
        return '?';
    }
    const MenuItem* item = item_at(d.current_menu, scan - SCAN_F1);
    if (!item)
        return '?';
    if (needs_point)
        *needs_point = item->needs_point;
    const int target = item->target == SAME_MENU ? d.current_menu : item->target;
    if (target != d.current_menu) {
        d.current_menu = target;
        draw_menu(target);
    }
    return item->key == ' ' ? '?' : item->key;
}

void draw_menu(int menu)
{
    char title[19];
    std::snprintf(title, sizeof title, "%-18s", menus[menu].title);
    set_justification(0, 1);
    text_at(MENU_X, TITLE_Y, title, CLEARED);
    for (int row = 0; row <= PRINT_ROW; row++)
        draw_row(menu, row, CLEARED);
    set_justification(0.5, 0.5);
}

void draw_menu_row(int row, int style)
{
    set_justification(0, 1);
    draw_row(display.current_menu < 0 ? MAIN_MENU : display.current_menu, row, style);
    set_justification(0.5, 0.5);
}
