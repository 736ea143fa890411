// The faces of the solid the planes enclose, found by qhull's half-space
// intersection: an oracle for the polygons that shares nothing with the
// clipping. Link qhull_r to the test that includes it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "stone/stone.h"

namespace oracle {

// The convex hull, in order round it, of points lying in the plane of unit
// normal n.
inline std::vector<Vec3> hull_in_plane(std::vector<Vec3> points, const Vec3& n)
{
    if (points.size() < 3)
        return {};
    const Vec3 helper = std::fabs(n.x) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 u = normalised(cross(n, helper)), w = cross(n, u);
    std::sort(points.begin(), points.end(), [&](const Vec3& p, const Vec3& q) {
        return dot(p, u) < dot(q, u) || (dot(p, u) == dot(q, u) && dot(p, w) < dot(q, w));
    });
    auto turn = [&](const Vec3& o, const Vec3& p, const Vec3& q) {
        return dot(cross(minus(p, o), minus(q, o)), n);
    };
    std::vector<Vec3> hull(2 * points.size() + 1);
    size_t k = 0;
    for (size_t i = 0; i < points.size(); i++) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0)
            k--;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0)
            k--;
        hull[k++] = points[i];
    }
    hull.resize(k > 1 ? k - 1 : k);
    return hull;
}

// The corners of the solid a*x + b*y + c*z <= 1 over the planes within the
// block of half edge `half` round the centre; empty when qhull fails.
inline std::vector<Vec3> solid_corners(const std::vector<Vec3>& planes, double half)
{
    std::vector<coordT> halfspaces;
    for (const Vec3& p : planes)
        halfspaces.insert(halfspaces.end(), {p.x, p.y, p.z, -1});
    const double wall = 1 / half;
    for (int axis = 0; axis < 3; axis++)
        for (double s : {wall, -wall})
            halfspaces.insert(halfspaces.end(),
                              {axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0, -1});
    qhT storage;
    qhT* qh = &storage;
    qh_zero(qh, stderr);
    char options[] = "qhull H0";
    std::vector<Vec3> corners;
    if (qh_new_qhull(qh, 4, int(halfspaces.size() / 4), halfspaces.data(), False, options, nullptr,
                     stderr) == 0) {
        facetT* facet;
        FORALLfacets
        {
            // Each facet of the dual hull is a corner of the solid.
            const double* n = facet->normal;
            corners.push_back(
                {-n[0] / facet->offset, -n[1] / facet->offset, -n[2] / facet->offset});
        }
    }
    qh_freeqhull(qh, !qh_ALL);
    int curlong, totlong;
    qh_memfreeshort(qh, &curlong, &totlong);
    return corners;
}

// The faces the planes of the stone's facets cut from the solid they enclose,
// one per facet in list order (none for facets that take no part in clipping),
// within the block the cutting starts from, or one holding the stone where a
// transform grew it past that.
inline std::vector<std::vector<Vec3>> solid_faces(const Stone& stone)
{
    std::vector<Vec3> planes;
    for (const Facet* f = stone.first; f; f = f->next)
        if (f->tier >= 0)
            planes.push_back({f->a, f->b, f->c});
    const std::vector<Vec3> corners =
        solid_corners(planes, std::max(CUBE_HALF, corner_reach(stone) * (1 + 1e-9)));
    double reach = 0;
    for (const Vec3& v : corners)
        reach = std::max({reach, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    // qhull's corners are good to rounding; far below any polygon's error.
    const double on_plane = 1e-9 * (1 + reach);
    std::vector<std::vector<Vec3>> faces;
    for (const Facet* f = stone.first; f; f = f->next) {
        std::vector<Vec3> on;
        const double length = std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c);
        const Vec3 n = {f->a / length, f->b / length, f->c / length};
        if (f->tier >= 0)
            for (const Vec3& v : corners)
                if (std::fabs(dot(n, v) - 1 / length) <= on_plane)
                    on.push_back(v);
        faces.push_back(hull_in_plane(on, n));
    }
    return faces;
}

// The first facet (from 1 in list order) whose polygon does not agree with
// the solid's face, or whose area is off the face's by more than the merge
// tolerance times the larger perimeter; 0 when every one holds.
inline int first_stale_facet(const Stone& stone)
{
    const std::vector<std::vector<Vec3>> faces = solid_faces(stone);
    const double tolerance = outline_tolerance(stone);
    int number = 1;
    size_t i = 0;
    for (const Facet* f = stone.first; f; f = f->next, i++, number++) {
        const std::vector<Vec3> ring = ring_corners(*f);
        const PolygonMeasure m = measure_polygon(ring), n = measure_polygon(faces[i]);
        if (!polygons_agree(ring, faces[i], tolerance) ||
            std::fabs(m.area - n.area) > tolerance * std::max(m.perimeter, n.perimeter))
            return number;
    }
    return 0;
}

}  // namespace oracle
