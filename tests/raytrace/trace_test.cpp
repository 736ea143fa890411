// Refraction against Snell's law, the hit test on a box, and the trace drawn
// on the headless host: what it meets, where it ends, and that the same
// trace again leaves the screen as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/display.h"
#include "files/files.h"
#include "raytrace/raytrace.h"
#include "tests/support/designs.h"
#include "tests/support/headless_session.h"

namespace {

using designs::radians;

Vec3 combine(double s, const Vec3& t, double c, const Vec3& n)
{
    return {s * t.x + c * n.x, s * t.y + c * n.y, s * t.z + c * n.z};
}

void expect_near(const Vec3& got, const Vec3& want, double tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST(CrossSurface, FollowsSnellsLawAndReflectsBeyondTheCriticalAngle)
{
    // A tilted surface: outward normal n and a unit tangent t across it.
    const Vec3 n{1 / 3.0, 2 / 3.0, 2 / 3.0}, t{2 / 3.0, 1 / 3.0, -2 / 3.0};
    struct Case {
        double ri;
        double degrees;  // angle of incidence from the normal
        bool inside;     // travelling from inside towards the surface
        bool reflected;  // totally reflected
    };
    // At 1.54 the critical angle is 40.49 degrees.
    const Case cases[] = {
        {1.54, 0, false, false},  {1.54, 30, false, false}, {1.54, 85, false, false},
        {1.54, 0, true, false},   {1.54, 30, true, false},  {1.54, 40.4, true, false},
        {1.54, 40.6, true, true}, {1.54, 70, true, true},   {1, 50, false, false},
        {1, 50, true, false},     {2.42, 24, true, false},  {2.42, 25, true, true},
    };
    for (const Case& c : cases) {
        const double i = radians(c.degrees);
        const double side = c.inside ? 1 : -1;  // the direction's part along n
        Vec3 d = combine(std::sin(i), t, side * std::cos(i), n);
        const int left = cross_surface(d, n, side * std::cos(i), c.ri);
        Vec3 want;
        if (c.reflected) {
            want = combine(std::sin(i), t, -std::cos(i), n);
        } else {
            const double sin_r = c.inside ? std::sin(i) * c.ri : std::sin(i) / c.ri;
            want = combine(sin_r, t, side * std::sqrt(1 - sin_r * sin_r), n);
        }
        SCOPED_TRACE(testing::Message() << "R " << c.ri << " at " << c.degrees
                                        << (c.inside ? " from inside" : " from outside"));
        EXPECT_EQ(left, c.inside && !c.reflected ? 1 : 0);
        expect_near(d, want, 1e-12, "direction");
    }
}

TEST(RayHit, FindsTheFacetTheRayMeetsFromOutsideOrInside)
{
    Stone stone;
    designs::box(stone, 0.5, 0.6, 0.4);  // top, bottom, +x, -x, +y, -y
    const std::vector<const Facet*> facets = {stone.first, stone.first->next,
                                              stone.first->next->next};
    const Facet stale{};  // a facet no longer in the list
    const double r = 1 / std::sqrt(2.0);
    struct Case {
        Vec3 origin, direction;
        int outside;
        const Facet* hint;
        int facet;  // index in facets, -1 for none
        Vec3 point;
        double cosine;
    };
    const Case cases[] = {
        {{0.1, 0.2, 1.1}, {0, 0, -1}, 1, nullptr, 0, {0.1, 0.2, 0.4}, -1},
        {{0.1, 0.2, 1.1}, {0, 0, -1}, 1, facets[1], 0, {0.1, 0.2, 0.4}, -1},
        {{0.1, 0.2, 1.1}, {0, 0, -1}, 1, &stale, 0, {0.1, 0.2, 0.4}, -1},
        {{0.1, 0.2, 0.4}, {0, 0, -1}, 0, nullptr, 1, {0.1, 0.2, -0.4}, 1},
        {{1.1, 0.2, 0.1}, {-1, 0, 0}, 1, nullptr, 2, {0.5, 0.2, 0.1}, -1},
        {{0, 0, 0}, {r, 0, r}, 0, nullptr, 0, {0.4, 0, 0.4}, r},
        {{0.7, 0.2, 1.1}, {0, 0, -1}, 1, nullptr, -1, {0.7, 0.2, 1.1}, 0},  // beside the box
    };
    for (const Case& c : cases) {
        Ray ray{c.origin, c.direction};
        double cosine = 0;
        const Facet* hit = ray_hit(stone, c.hint, ray, c.outside, cosine);
        EXPECT_EQ(hit, c.facet < 0 ? nullptr : facets[c.facet]) << "case to " << c.facet;
        expect_near(ray.origin, c.point, 1e-12, "origin");
        EXPECT_NEAR(cosine, c.cosine, 1e-12);
    }
}

// ---- the trace on the screen ----------------------------------------------------

struct Pixel {
    double x, y;
};

// The screen point at which the view shows the model point.
Pixel pixel_of(int view, const Vec3& p)
{
    select_view(view);
    const ViewPoint v = view_point(view, p.x, p.y, p.z);
    return {display.view.ku * v.h + display.view.ou, display.view.kv * v.v + display.view.ov};
}

int pixel_at(int view, const Vec3& p)
{
    const Pixel s = pixel_of(view, p);
    return getpixel(int(s.x + 0.5), int(s.y + 0.5));
}

// Traces the ray that enters the view at the model point.
void trace_at(Stone& stone, RayTrace& trace, int view, const Vec3& p)
{
    const Pixel s = pixel_of(view, p);
    trace_ray(stone, trace, s.x, s.y);
}

int hint_count(const Stone& stone)
{
    int n = 0;
    while (n < RAY_HINTS && stone.ray_hints[n])
        n++;
    return n;
}

// A stone on the VGA screen of the headless host, and a ray for it.
class Trace : public testing::Test {
protected:
    void SetUp() override { start_headless(dir, ""); }
    TempDir dir;
    Stone stone;
    RayTrace trace;
};

TEST_F(Trace, NormalIncidenceRunsThroughTableAndCuletAndOutHalfAUnit)
{
    designs::box(stone, 0.5, 0.6, 0.4);
    redraw(stone, 1);
    trace_at(stone, trace, VIEW_TOP, {0.1, 0.2, 0});

    EXPECT_EQ(stone.ray_hints[0], stone.first);        // the table
    EXPECT_EQ(stone.ray_hints[1], stone.first->next);  // the culet
    EXPECT_EQ(hint_count(stone), 2);
    expect_near(trace.ray.origin, {0.1, 0.2, -0.9}, 1e-9, "end of the exit segment");
    // Seen from the side: the entry and exit segments in one style, the
    // segment inside in the other, each drawn over the background.
    const ColourScheme& c = screen.colours;
    EXPECT_EQ(pixel_at(VIEW_SIDE, {0, 0.2, 0.75}), c.background ^ c.ray_style_2.colour);
    EXPECT_EQ(pixel_at(VIEW_SIDE, {0, 0.2, 0}), c.background ^ c.ray_style_1.colour);
    EXPECT_EQ(pixel_at(VIEW_SIDE, {0, 0.2, -0.65}), c.background ^ c.ray_style_2.colour);
    EXPECT_EQ(pixel_at(VIEW_SIDE, {0, 0.2, -0.95}), c.background);
}

TEST(TraceTwice, LeavesTheScreenAsItWas)
{
    struct Case {
        const char* adapter;  // v: colours; c: two colours, dash patterns
        int zoomed;
        int view;
        Vec3 point;
    };
    const Case cases[] = {
        {"v", 0, VIEW_TOP, {0.1, 0.2, 0}},    {"v", 0, VIEW_TOP, {0.55, -0.3, 0}},
        {"v", 0, VIEW_BOTTOM, {0.2, 0.6, 0}}, {"v", 0, VIEW_SIDE, {0, 0.3, 0.1}},
        {"v", 0, VIEW_END, {-0.4, 0, -0.3}},  {"v", 1, VIEW_SIDE, {0, -0.5, -0.2}},
        {"c", 0, VIEW_TOP, {0.3, 0.35, 0}},   {"c", 0, VIEW_END, {0.2, 0, 0.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.adapter << " view " << c.view);
        TempDir dir;
        start_headless(dir, "", c.adapter);
        Stone stone;
        designs::round_brilliant(stone);
        display.zoomed = c.zoomed;
        display.zoom_view = c.view;
        redraw(stone, 1);
        screen_move_to(200, 100);
        const std::vector<uint8_t> before = raster.pixels;
        RayTrace trace;
        trace_at(stone, trace, c.view, c.point);
        EXPECT_NE(raster.pixels, before);
        EXPECT_GE(hint_count(stone), 2);
        trace_at(stone, trace, c.view, c.point);
        EXPECT_EQ(raster.pixels, before);
        EXPECT_EQ(display.pen_x, 200);
        EXPECT_EQ(display.pen_y, 100);
        EXPECT_EQ(raster.write_mode, COPY_PUT);
        EXPECT_EQ(raster.colour, screen.colours.foreground);
        EXPECT_EQ(raster.line_style, SOLID_LINE);
    }
}

TEST_F(Trace, RayBesideTheStoneDrawsNothing)
{
    designs::round_brilliant(stone);
    redraw(stone, 1);
    const std::vector<uint8_t> before = raster.pixels;
    trace_at(stone, trace, VIEW_TOP, {1.15, 0.1, 0});
    EXPECT_EQ(raster.pixels, before);
    EXPECT_EQ(hint_count(stone), 0);
}

// The lowest point of the stone on the vertical line through (x, y): the
// highest of the pavilion planes' heights there.
double bottom_below(const Stone& stone, double x, double y)
{
    double z = -1e9;
    for (const Facet* f = stone.first; f; f = f->next)
        if (f->c < 0)
            z = std::max(z, (1 - f->a * x - f->b * y) / f->c);
    return z;
}

TEST_F(Trace, IndexOneRunsStraightThrough)
{
    designs::round_brilliant(stone);
    stone.refractive_index = 1;
    trace_at(stone, trace, VIEW_TOP, {0.5, 0.3, 0});
    EXPECT_EQ(hint_count(stone), 2);
    expect_near(trace.ray.direction, {0, 0, -1}, 1e-12, "direction");
    expect_near(trace.ray.origin, {0.5, 0.3, bottom_below(stone, 0.5, 0.3) - 0.5}, 1e-9,
                "end of the exit segment");
}

TEST(TraceThroughTheTable, PavilionReflectsTheRayAboveTheCriticalAngle)
{
    // A vertical ray through the table meets a pavilion main at 40.75 degrees:
    // beyond the critical angle of 1.54 (40.49), within that of 1.3 (50.28).
    struct Case {
        double ri;
        bool reflected;
    };
    for (const Case c : {Case{1.54, true}, Case{1.3, false}}) {
        TempDir dir;
        start_headless(dir, "");
        Stone stone;
        designs::round_brilliant(stone);
        stone.refractive_index = c.ri;
        RayTrace trace;
        trace_at(stone, trace, VIEW_TOP, {0.1, 0.05, 0});
        ASSERT_NE(stone.ray_hints[1], nullptr) << c.ri;
        EXPECT_LT(stone.ray_hints[1]->c, 0) << c.ri;  // a pavilion facet
        EXPECT_EQ(stone.ray_hints[2] != nullptr, c.reflected) << c.ri;
    }
}

TEST_F(Trace, StoneReachingPastTheStartIsEnteredFromOutside)
{
    designs::box(stone, 0.5, 0.6, 1.2);
    redraw(stone, 1);
    trace_at(stone, trace, VIEW_TOP, {0.1, 0.2, 0});
    EXPECT_EQ(stone.ray_hints[0], stone.first);
    const ColourScheme& c = screen.colours;
    EXPECT_EQ(pixel_at(VIEW_SIDE, {0, 0.2, 1.25}), c.background ^ c.ray_style_2.colour);
}

TEST_F(Trace, RestoringTheDesignForgetsTheFacetsOfTheLastTrace)
{
    designs::round_brilliant(stone);
    ASSERT_EQ(save_project(stone, dir.file("b.orl")), 0);
    trace_at(stone, trace, VIEW_TOP, {0.1, 0.2, 0});
    ASSERT_GE(hint_count(stone), 2);
    restore_project(stone, dir.file("b.orl"));
    EXPECT_EQ(hint_count(stone), 0);
}

}  // namespace
