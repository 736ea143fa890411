// The volume the facet polygons enclose.
#include <cmath>

#include "listing/listing.h"

// Each polygon is fanned from its entry vertex into triangles; each triangle
// with the centre makes a tetrahedron of volume |q . (r x s)| / 6. The centre
// is inside a convex stone, so the tetrahedra add up to the stone.
double stone_volume(const Stone& stone)
{
    double sum = 0;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (!has_polygon(*f))
            continue;
        const Vec3& q = corners(*f).front();
        // The edges that do not touch the entry corner q.
        for (const PolygonEdge& e : edges(*f)) {
            const Vec3 &r = e.from, &s = e.to;
            if (&r == &q || &s == &q)
                continue;
            double cx = r.y * s.z - r.z * s.y;
            double cy = r.z * s.x - r.x * s.z;
            double cz = r.x * s.y - r.y * s.x;
            sum += std::fabs(q.x * cx + q.y * cy + q.z * cz);
        }
    }
    return sum / 6;
}
