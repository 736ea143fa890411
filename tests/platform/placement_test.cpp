// Where the design window and the face-up view go on desktops of many sizes,
// and how the view fits its picture and text into its width.

#include <gtest/gtest.h>

#include "platform/host.h"

namespace {

TEST(Placement, TheViewTakesTheRoomBesideTheDesignWindow)
{
    struct Row {
        DesktopArea desktop;
        int asked_scale;
        bool view;
        WindowPlacement expected;  // scale, design x y, view x y, picture
    };
    const Row rows[] = {
        // The fitting scale kept, the picture shrunk to the room beside it.
        {{0, 0, 1600, 1000}, 0, true, {2, 0, 20, 1296, 20, 304}},
        // Room for the whole picture: the pair centred together.
        {{0, 0, 1920, 1080}, 0, true, {2, 56, 60, 1352, 60, 512}},
        {{0, 0, 3840, 2160}, 0, true, {4, 376, 120, 2952, 120, 512}},
        // Less than 256 pixels beside scale 2: the design window drops to 1.
        {{0, 0, 1280, 1024}, 0, true, {1, 56, 272, 712, 160, 512}},
        {{0, 0, 1400, 1000}, 0, true, {1, 116, 260, 772, 136, 512}},
        // A usable area off the origin (a panel at the top and the left).
        {{50, 30, 1600, 1000}, 0, true, {2, 50, 50, 1346, 50, 304}},
        // Too small even at scale 1: the view at its least, at the right edge.
        {{0, 0, 800, 600}, 0, true, {1, 0, 60, 544, 0, 256}},
        // A scale asked for is kept; the view takes what is left beside it.
        {{0, 0, 1920, 1080}, 1, true, {1, 376, 300, 1032, 216, 512}},
        {{0, 0, 1600, 1000}, 2, true, {2, 0, 20, 1296, 20, 304}},
        {{0, 0, 1600, 1000}, 3, true, {3, 0, 0, 1344, 0, 256}},
        // A short desktop: the view no taller than it, its top above the design window's.
        {{0, 0, 1600, 700}, 0, true, {1, 298, 110, 954, 0, 348}},
        // Without the view the design window is centred at the fitting scale.
        {{0, 0, 1600, 1000}, 0, false, {2, 160, 20, 0, 0, 0}},
        // A desktop of unknown size: scale 1, the view full size beside it.
        {{0, 0, 0, 0}, 0, true, {1, 0, 0, 656, 0, 512}},
    };
    for (const Row& r : rows) {
        const WindowPlacement p = place_windows(r.desktop, r.asked_scale, r.view);
        const WindowPlacement& e = r.expected;
        SCOPED_TRACE(testing::Message() << r.desktop.width << "x" << r.desktop.height << " at "
                                        << r.desktop.x << "," << r.desktop.y << ", scale "
                                        << r.asked_scale << (r.view ? ", with the view" : ""));
        EXPECT_EQ(p.scale, e.scale);
        EXPECT_EQ(p.design_x, e.design_x);
        EXPECT_EQ(p.design_y, e.design_y);
        EXPECT_EQ(p.view_x, e.view_x);
        EXPECT_EQ(p.view_y, e.view_y);
        EXPECT_EQ(p.picture, e.picture);
    }
}

TEST(Placement, WhereTheyFitTheWindowsDoNotOverlapAndStayOnTheDesktop)
{
    for (int width = 912; width <= 4000; width += 37)
        for (int height = 620; height <= 2200; height += 41) {
            const DesktopArea d{0, 0, width, height};
            const WindowPlacement p = place_windows(d, 0, true);
            SCOPED_TRACE(testing::Message() << width << "x" << height);
            const int design_right = p.design_x + DESIGN_WIDTH * p.scale;
            EXPECT_GE(p.picture, OPTICS_PICTURE_MIN);
            EXPECT_LE(design_right + WINDOW_GAP, p.view_x);
            EXPECT_LE(p.view_x + p.picture, width);
            EXPECT_LE(p.view_y + p.picture + OPTICS_TEXT_HEIGHT, height);
            EXPECT_LE(p.design_y + DESIGN_HEIGHT * p.scale, height);
        }
}

TEST(Placement, AShrunkPictureIsTheMeanOfEachBox)
{
    // 4x4 to 2x2: each output pixel the mean of a 2x2 block, rounded.
    std::vector<uint8_t> rgb(4 * 4 * 3, 0);
    auto set = [&](int x, int y, uint8_t r) { rgb[(size_t(y) * 4 + x) * 3] = r; };
    set(0, 0, 100), set(1, 0, 101), set(0, 1, 102), set(1, 1, 104);  // mean 101.75
    set(3, 3, 255);                                                  // mean 63.75
    std::vector<uint8_t> out;
    shrink_picture(rgb, 4, 2, out);
    ASSERT_EQ(out.size(), 2u * 2 * 3);
    EXPECT_EQ(out[0], 102);
    EXPECT_EQ(out[3 * 3], 64);
    EXPECT_EQ(out[3], 0);
    shrink_picture(rgb, 4, 4, out);
    EXPECT_EQ(out, rgb);
}

TEST(Placement, TextBreaksAtBlanksToTheWidth)
{
    struct Row {
        const char* text;
        int columns;
        std::vector<std::string> rows;
    };
    const Row rows[] = {
        {"ISO 53.20%   COS 61.00%", 30, {"ISO 53.20%   COS 61.00%"}},
        {"Stone is not closed: optics needs a crown and a pavilion",
         30,
         {"Stone is not closed: optics", "needs a crown and a pavilion"}},
        {"ISO 53.20%   COS 61.00%", 12, {"ISO 53.20%", "COS 61.00%"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"", 10, {""}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(wrap_text(r.text, r.columns), r.rows) << r.text;
}

}  // namespace
