// Picking facets, edges and meet points in the four views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "stone/stone.h"

namespace {

// Appends a facet with the given plane and a hand-made polygon (corners in
// ring order, the first one the entry vertex).
Facet* facet_with_ring(Stone& stone, double a, double b, double c, const std::vector<Vec3>& corners,
                       int16_t tier = 1)
{
    append_facet(stone, a, b, c, nullptr);
    Facet* f = stone.last;
    f->tier = tier;
    for (const Vec3& p : corners)
        append_corner(*f, p);
    return f;
}

// The facet's corner k from its entry corner, where picking points.
const Vec3* corner_at(const Facet& f, int k)
{
    for (const Vec3& p : corners(f))
        if (k-- == 0)
            return &p;
    return nullptr;
}

// The octahedron |x| + |y| + |z| <= 1: facet (sx, sy, sz) has the corners
// (sx, 0, 0), (0, sy, 0), (0, 0, sz), in the order of the signs below.
void octahedron(Stone& stone)
{
    for (double sz : {1.0, -1.0})
        for (double sy : {1.0, -1.0})
            for (double sx : {1.0, -1.0})
                facet_with_ring(stone, sx, sy, sz, {{sx, 0, 0}, {0, sy, 0}, {0, 0, sz}});
}

Facet* facet_at(Stone& stone, double a, double b, double c)
{
    for (Facet* f = stone.first; f; f = f->next)
        if (f->a == a && f->b == b && f->c == c)
            return f;
    return nullptr;
}

void expect_near(Vec3 actual, Vec3 expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

struct Messages {
    std::vector<std::string> shown;
    void attach(Stone& stone)
    {
        stone.hooks.show_message = [this](const char* text) { shown.push_back(text); };
    }
};

TEST(Pick, BetweenIsHalfOpen)
{
    struct Row {
        double p, q, r;
        bool expected;
    } rows[] = {
        {0, 0.5, 1, true}, {1, 0.5, 0, true}, {0, 1, 1, true},  {1, 0, 0, true},
        {0, 0, 1, false},  {1, 1, 0, false},  {0, 2, 1, false}, {1, 1, 1, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(between(row.p, row.q, row.r), row.expected)
            << row.p << " " << row.q << " " << row.r;
}

// One point on a different octahedron facet per view, so that a wrong sign in
// any view's mapping picks a neighbouring facet.
struct ViewCase {
    int view;
    Vec3 point;
    double a, b, c;  // the facet it lies on
};
const ViewCase view_cases[] = {
    {VIEW_TOP, {0.25, -0.25, 0.5}, 1, -1, 1},
    {VIEW_BOTTOM, {-0.25, 0.25, -0.5}, -1, 1, -1},
    {VIEW_SIDE, {0.5, -0.25, -0.25}, 1, -1, -1},
    {VIEW_END, {-0.25, 0.5, 0.25}, -1, 1, 1},
};

TEST(Pick, FindfctInEachViewGivesTheFacetAndItsPointUnderTheCursor)
{
    for (const ViewCase& vc : view_cases) {
        Stone stone;
        octahedron(stone);
        ViewPoint cursor = view_point(vc.view, vc.point.x, vc.point.y, vc.point.z);
        Vec3 p{};
        Facet* f = findfct(stone, vc.view, cursor.h, cursor.v, &p);
        ASSERT_EQ(f, facet_at(stone, vc.a, vc.b, vc.c)) << "view " << vc.view;
        expect_near(p, vc.point);
    }
}

TEST(Pick, FacetsTurnedAwayOrOfNegativeTierAreNotFound)
{
    Stone stone;
    octahedron(stone);
    // Only the crown facets face TOP; the pavilion one under the same cursor is never found.
    for (Facet* f = stone.first; f; f = f->next)
        if (f->c > 0)
            f->tier = -1;
    EXPECT_EQ(findfct(stone, VIEW_TOP, 0.25, -0.25), nullptr);
    EXPECT_EQ(findfct(stone, VIEW_BOTTOM, -0.25, -0.25), facet_at(stone, 1, -1, -1));
}

TEST(Pick, FindfctOutsideTheOutlineFindsNothing)
{
    Stone stone;
    octahedron(stone);
    Messages messages;
    messages.attach(stone);
    for (int view : {VIEW_TOP, VIEW_BOTTOM, VIEW_SIDE, VIEW_END})
        EXPECT_EQ(findfct(stone, view, 0.6, 0.6), nullptr) << "view " << view;
    EXPECT_TRUE(messages.shown.empty());
}

TEST(Pick, CornerOnTheSearchLineIsCountedOnce)
{
    // The horizontal line v = 0 runs through two corners of this diamond.
    Stone stone;
    Facet* diamond =
        facet_with_ring(stone, 0, 0, 1, {{0, -1, 1}, {1, 0, 1}, {0, 1, 1}, {-1, 0, 1}});
    Messages messages;
    messages.attach(stone);
    EXPECT_EQ(findfct(stone, VIEW_TOP, 0.3, 0), diamond);
    EXPECT_TRUE(messages.shown.empty());
}

TEST(Pick, CursorOnASharedEdge)
{
    // Two triangles share the edge (0,0)-(1,1); the cursor sits on it. Which
    // one surrounds it depends on where each ring starts; when both do, the
    // earlier in list order wins.
    const Vec3 O{0, 0, 1}, D{1, 1, 1}, U{0, 1, 1}, R{1, 0, 1};
    struct Row {
        std::vector<Vec3> upper;  // the triangle above the diagonal
        bool upper_first;
        const char* expected;
    } rows[] = {
        {{O, D, U}, true, "lower"},
        {{O, D, U}, false, "lower"},
        {{D, U, O}, true, "upper"},
        {{D, U, O}, false, "lower"},
    };
    for (const Row& row : rows) {
        Stone stone;
        Facet* upper = nullptr;
        Facet* lower = nullptr;
        if (row.upper_first)
            upper = facet_with_ring(stone, 0, 0, 1, row.upper);
        lower = facet_with_ring(stone, 0, 0, 1, {O, R, D});
        if (!row.upper_first)
            upper = facet_with_ring(stone, 0, 0, 1, row.upper);
        Facet* found = findfct(stone, VIEW_TOP, 0.5, 0.5);
        EXPECT_EQ(found, std::string(row.expected) == "upper" ? upper : lower)
            << "upper first " << row.upper_first;
    }
}

TEST(Pick, OutlineCrossedThreeTimesShowsOops)
{
    // Outlines that are not convex: notched from the top, the horizontal line
    // crosses them four times; notched from the side, the vertical line does.
    struct Row {
        std::vector<Vec3> outline;
        double h, v;
        const char* message;
    } rows[] = {
        {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0.75, 0.2, 1}, {0.5, 1, 1}, {0.25, 0.2, 1}, {0, 1, 1}},
         0.3,
         0.5,
         "findfct: Oops x"},
        {{{0, 0, 1}, {1, 0, 1}, {0.2, 0.25, 1}, {1, 0.5, 1}, {0.2, 0.75, 1}, {1, 1, 1}, {0, 1, 1}},
         0.5,
         0.3,
         "findfct: Oops y"},
    };
    for (const Row& row : rows) {
        Stone stone;
        Messages messages;
        messages.attach(stone);
        facet_with_ring(stone, 0, 0, 1, row.outline);
        // A later facet that does surround the cursor is not reached.
        facet_with_ring(stone, 0, 0, 1, {{-1, -1, 1}, {2, -1, 1}, {2, 2, 1}, {-1, 2, 1}});
        EXPECT_EQ(findfct(stone, VIEW_TOP, row.h, row.v), nullptr);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0], row.message);
    }
}

TEST(Pick, EdgePointIsTheNearestEdgeAlongTheOtherAxis)
{
    Stone stone;
    octahedron(stone);
    // In TOP the cursor (0.2, 0.5) meets the edge (1,0)-(0,1) at (0.5, 0.5),
    // followed along v and so 0.3 away in h, and the edge (0,1)-(0,0) at
    // (0, 0.5), 0.2 away in h: the latter wins.
    Vec3 p{};
    ViewPoint at{};
    ASSERT_EQ(edge_point(stone, VIEW_TOP, 0.2, 0.5, p, at), 1);
    expect_near({at.h, at.v, 0}, {0, 0.5, 0});
    expect_near(p, {0, 0.5, 0.5});
}

TEST(Pick, EdgePointInEachViewLiesOnAnEdgeUnderTheCursorLine)
{
    for (int view : {VIEW_TOP, VIEW_BOTTOM, VIEW_SIDE, VIEW_END}) {
        Stone stone;
        octahedron(stone);
        Vec3 p{};
        ViewPoint at{};
        ASSERT_EQ(edge_point(stone, view, 0.1, 0.3, p, at), 1) << "view " << view;
        ViewPoint shown = view_point(view, p.x, p.y, p.z);
        expect_near({shown.h, shown.v, 0}, {at.h, at.v, 0});
        // An octahedron edge: one coordinate 0, the other two summing to 1 in size.
        double ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
        EXPECT_NEAR(ax + ay + az, 1, 1e-12) << "view " << view;
        EXPECT_NEAR(std::min({ax, ay, az}), 0, 1e-12) << "view " << view;
    }
}

TEST(Pick, EdgeAndMeetPointReachOutsideTheOutline)
{
    Stone stone;
    octahedron(stone);
    Vec3 p{};
    ViewPoint at{};
    // Far to the right of the outline: the horizontal line still crosses edges.
    ASSERT_EQ(edge_point(stone, VIEW_TOP, 5, 0.5, p, at), 1);
    expect_near({at.h, at.v, 0}, {0.5, 0.5, 0});
    // A cursor beyond every edge's reach along both axes finds no edge.
    EXPECT_EQ(edge_point(stone, VIEW_TOP, 5, 5, p, at), 0);

    // (1, 0) and (0, 1) are both 9 away; the walk starts after the entry
    // vertex (1, 0, 0), so (0, 1, 0) is found first and stays.
    const Vec3* corner = meet_point(stone, VIEW_TOP, 5, 5, at);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(at.h, 0);
    EXPECT_EQ(at.v, 1);
}

TEST(Pick, MeetPointInEachViewIsTheNearestCornerShown)
{
    // The cursor near the corner (0, 0, 1) or its view's counterpart.
    struct Row {
        int view;
        double h, v;
        Vec3 corner;
    } rows[] = {
        {VIEW_TOP, 0.1, -0.05, {0, 0, 1}},
        {VIEW_BOTTOM, 0.9, 0.05, {-1, 0, 0}},
        {VIEW_SIDE, -0.9, 0.1, {0, 0, 1}},
        {VIEW_END, 0.1, 0.9, {0, 0, -1}},
    };
    for (const Row& row : rows) {
        Stone stone;
        octahedron(stone);
        ViewPoint at{};
        const Vec3* corner = meet_point(stone, row.view, row.h, row.v, at);
        ASSERT_NE(corner, nullptr) << "view " << row.view;
        EXPECT_EQ(corner->x, row.corner.x) << "view " << row.view;
        EXPECT_EQ(corner->y, row.corner.y) << "view " << row.view;
        EXPECT_EQ(corner->z, row.corner.z) << "view " << row.view;
        ViewPoint shown = view_point(row.view, corner->x, corner->y, corner->z);
        EXPECT_EQ(at.h, shown.h);
        EXPECT_EQ(at.v, shown.v);
    }
}

TEST(Pick, BottomViewMeetPointTakesGirdlesAndLeavesOutTierZero)
{
    // A pavilion facet of tier 0 with its corner (0, 0, -1) right by the
    // cursor, and a girdle facet of tier 1 further away.
    Stone stone;
    Facet* pavilion =
        facet_with_ring(stone, 0, -0.5, -1, {{0, 0, -1}, {0.5, -1, -0.5}, {-0.5, -1, -0.5}}, 0);
    Facet* girdle =
        facet_with_ring(stone, 0, -1, 0, {{0.3, -1, 0}, {0.3, -1, -0.5}, {-0.3, -1, -0.5}});
    ViewPoint at{};
    EXPECT_EQ(meet_point(stone, VIEW_BOTTOM, 0, -0.1, at), corner_at(*girdle, 1));
    EXPECT_EQ(at.h, -0.3);
    EXPECT_EQ(at.v, -1);
    pavilion->tier = 1;
    EXPECT_EQ(meet_point(stone, VIEW_BOTTOM, 0, -0.1, at), corner_at(*pavilion, 0));
    // Tier 0 counts for the other searches; TOP's meet filter turns both away.
    pavilion->tier = 0;
    EXPECT_EQ(findfct(stone, VIEW_BOTTOM, 0, -0.5), pavilion);
    EXPECT_EQ(meet_point(stone, VIEW_TOP, 0, -0.1, at), nullptr);
}

}  // namespace
