// The view mappings, reading screen points back as model points, keeping the
// cursor on its model point through a zoom, and drawing single facets.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "display/display.h"
#include "tests/support/designs.h"
#include "tests/support/headless_session.h"

namespace {

TEST(Views, QuadrantMappingFollowsTheAdapter)
{
    struct Case {
        const char* adapter;
        double ku, kv;
        double top_origin_x, top_origin_y;
    };
    const Case cases[] = {
        {"e", 85.536, 62.321, 288, 93},
        {"v", 85.536, 85.536, 288, 128},
    };
    for (const Case& c : cases) {
        TempDir dir;
        start_headless(dir, "", c.adapter);
        select_view(VIEW_TOP);
        EXPECT_NEAR(display.view.ku, c.ku, 0.001) << c.adapter;
        EXPECT_NEAR(display.view.kv, c.kv, 0.001) << c.adapter;
        EXPECT_EQ(display.view.ou, c.top_origin_x) << c.adapter;
        EXPECT_EQ(display.view.ov, c.top_origin_y) << c.adapter;
    }
}

struct Pixel {
    double x, y;
};

// Where the view currently shows view coordinates (h, v).
Pixel pixel_of(int view, double h, double v)
{
    select_view(view);
    return {display.view.ku * h + display.view.ou, display.view.kv * v + display.view.ov};
}

void expect_same_view_point(int view, const Vec3& point, double h, double v, double tolerance)
{
    const ViewPoint p = view_point(view, point.x, point.y, point.z);
    EXPECT_NEAR(p.h, h, tolerance) << "view " << view;
    EXPECT_NEAR(p.v, v, tolerance) << "view " << view;
}

TEST(Views, ScreenPointsReadBackInTheViewUnderThem)
{
    TempDir dir;
    start_headless(dir, "", "e");
    for (int view = 0; view < 4; view++) {
        const Pixel s = pixel_of(view, 0.3, -0.2);
        const ModelPoint m = screen_to_model(s.x, s.y);
        EXPECT_EQ(m.view, view);
        expect_same_view_point(view, m.point, 0.3, -0.2, 1e-9);
        // The coordinate along the viewing direction is 0.
        const double depth[4] = {m.point.z, m.point.z, m.point.x, m.point.y};
        EXPECT_EQ(depth[view], 0) << "view " << view;
    }
    display.zoomed = 1;
    display.zoom_view = VIEW_SIDE;
    EXPECT_EQ(screen_to_model(screen.menu_width + 1, screen.maxy - 1).view, VIEW_SIDE);
}

TEST(Views, ZoomKeepsTheCursorOnItsModelPoint)
{
    TempDir dir;
    start_headless(dir, "");
    Stone stone;
    designs::round_brilliant(stone);
    const Pixel start = pixel_of(VIEW_END, 0.4, 0.5);
    screen_move_to(start.x, start.y);

    display.zoomed = 1;
    display.zoom_view = VIEW_END;
    redraw(stone, 1);
    EXPECT_GT(std::abs(display.pen_x - start.x), 10);  // the enlarged view shows it elsewhere
    ModelPoint m = screen_to_model(display.pen_x, display.pen_y);
    expect_same_view_point(VIEW_END, m.point, 0.4, 0.5, 1e-9);

    display.zoomed = 0;
    display.zoom_view = 0;
    redraw(stone, 1);
    m = screen_to_model(display.pen_x, display.pen_y);
    EXPECT_EQ(m.view, VIEW_END);
    expect_same_view_point(VIEW_END, m.point, 0.4, 0.5, 1e-9);

    // In the menu column the cursor stays where it is.
    screen_move_to(40, 100);
    display.zoomed = 1;
    redraw(stone, 1);
    EXPECT_EQ(display.pen_x, 40);
    EXPECT_EQ(display.pen_y, 100);
}

TEST(Views, EmptyStoneShowsADotAtEveryOrigin)
{
    TempDir dir;
    start_headless(dir, "");
    Stone stone;
    redraw(stone, 1);
    for (int view = 0; view < 4; view++) {
        const Pixel origin = pixel_of(view, 0, 0);
        EXPECT_EQ(getpixel(int(origin.x + 0.5), int(origin.y + 0.5)), screen.colours.foreground)
            << "view " << view;
    }
}

// The views in which drawing the facet's name changes the picture: the
// quadrant of every pixel that differs from drawing it unnamed.
std::set<int> views_naming(Facet& f)
{
    const std::string name = f.name;
    clearviewport();
    draw_facet(f);
    const std::vector<uint8_t> named = raster.pixels;
    f.name.clear();
    clearviewport();
    draw_facet(f);
    f.name = name;
    std::set<int> views;
    for (int y = 0; y <= screen.maxy; y++)
        for (int x = screen.menu_width; x <= screen.maxx; x++) {
            const size_t i = size_t(y) * raster.width + x;
            if (named[i] != raster.pixels[i])
                views.insert(screen_to_model(x, y).view);
        }
    return views;
}

// The facet of the tier with this name that faces +y most.
Facet& facing_front(Stone& stone, const std::string& name)
{
    Facet* best = nullptr;
    for (Facet* f = stone.first; f; f = f->next)
        if (f->name == name && (!best || f->b > best->b))
            best = f;
    EXPECT_NE(best, nullptr) << name;
    return *best;
}

TEST(Views, NamesOnlyWhereTheFacetFacesTheViewer)
{
    struct Case {
        const char* tier;
        std::set<int> views;
    };
    const Case cases[] = {
        {"Table", {VIEW_TOP}},
        {"Girdle", {VIEW_BOTTOM}},          // girdle facets only in BOTTOM, on a leader
        {"Main", {VIEW_BOTTOM, VIEW_END}},  // pavilion, 40.75 degrees, facing END
        {"Bezel", {VIEW_TOP, VIEW_END}},
        {"Star", {VIEW_TOP}},  // 21 degrees: too flat for END
    };
    TempDir dir;
    start_headless(dir, "");
    Stone stone;
    designs::round_brilliant(stone);
    for (const Case& c : cases)
        EXPECT_EQ(views_naming(facing_front(stone, c.tier)), c.views) << c.tier;
}

// Whether END's height dimension crosses the girdle plane: one "H" over
// the whole height does; "P" and "C" leave the girdle between them open.
bool height_line_crosses_girdle(const Stone& stone)
{
    clearviewport();
    const int background = getpixel(0, 0);
    draw_dimensions(stone);
    select_view(VIEW_END);
    const int frame_x = int(display.view.sx0 + 0.5), girdle_y = int(display.view.ov);
    for (int x = frame_x + 2; x < frame_x + 30; x++)
        if (getpixel(x, girdle_y) != background)
            return true;
    return false;
}

TEST(Views, HeightDimensionsSplitAtTheGirdle)
{
    TempDir dir;
    start_headless(dir, "");
    Stone brilliant;
    designs::round_brilliant(brilliant);
    EXPECT_FALSE(height_line_crosses_girdle(brilliant));

    // Crown and pavilion tiers half a step apart meet in a zigzag: their
    // corners overlap in height and there is no girdle.
    Stone zigzag;
    designs::cut_through(zigzag, 45, 0, 1, 0);
    designs::cut_through(zigzag, -45, 4, 1, 0);
    EXPECT_TRUE(height_line_crosses_girdle(zigzag));
}

// A symmetry of 0 can come from a file; the dial's label count must still end.
TEST(Views, IndexDialCopesWithAnySymmetryAndGear)
{
    struct Case {
        int16_t symmetry, gear_teeth;
    };
    const Case cases[] = {{0, 64}, {-3, 64}, {8, 0}, {3, -64}, {720, 96}};
    TempDir dir;
    start_headless(dir, "");
    for (const Case& c : cases) {
        Stone stone;
        stone.symmetry = c.symmetry;
        stone.gear_teeth = c.gear_teeth;
        clearviewport();
        const std::vector<uint8_t> blank = raster.pixels;
        select_view(VIEW_TOP);
        draw_index_dial(stone);
        const bool labelled = raster.pixels != blank;
        EXPECT_EQ(labelled, c.gear_teeth != 0) << c.symmetry << " " << c.gear_teeth;
    }
}

TEST(Views, ErasingAFacetTakesBackWhatDrawingItPut)
{
    TempDir dir;
    start_headless(dir, "");
    Stone stone;
    designs::round_brilliant(stone);
    clearviewport();
    const std::vector<uint8_t> blank = raster.pixels;
    for (const Facet* f = stone.first; f; f = f->next) {
        draw_facet(*f);
        EXPECT_NE(raster.pixels, blank) << f->name;
        erase_facet(*f);
        EXPECT_EQ(raster.pixels, blank) << f->name;
    }
}

}  // namespace
