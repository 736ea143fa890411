// The function-key menus: which key each function key gives and which menu it
// leaves on the screen.

#include <gtest/gtest.h>

#include "display/display.h"
#include "platform/platform.h"
#include "tests/support/headless_session.h"

namespace {

TEST(Menus, FunctionKeysWalkTheTree)
{
    struct Step {
        int fkey;
        int key;
        int needs_point;
    };
    const Step steps[] = {
        {1, '?', 0},                            // MAIN: ">File" opens FILE MENU
        {2, 's', 0},                            // FILE: "Save", the menu stays
        {7, 'Q', 0}, {8, '?', 0},               // ">Main Menu"
        {3, '?', 0},                            // ">Cut Facets"
        {5, 'z', 1},                            // "Zoom" works at the cursor
        {1, '?', 0},                            // ">Point Menu"
        {8, '?', 0},                            // no item on F8: nothing changes
        {1, 'm', 1}, {5, 'q', 0}, {7, '?', 0},  // ">Cut Menu"
        {4, 'u', 0}, {8, '?', 0}, {4, '?', 0},  // MAIN: ">Utility"
        {2, 'C', 1}, {8, '?', 0}, {6, '?', 0},  // MAIN: no F6
        {5, '?', 0},                            // ">Imp/Exp"
        {2, 'M', 0},
    };
    TempDir dir;
    start_headless(dir, "");
    for (const Step& s : steps) {
        int needs_point = -1;
        EXPECT_EQ(menu_key(SCAN_F1 + s.fkey - 1, &needs_point), s.key) << "F" << s.fkey;
        EXPECT_EQ(needs_point, s.needs_point) << "F" << s.fkey;
    }
}

}  // namespace
