// The light-ray trace: a ray from the cursor along the viewing direction of
// the view under it, refracted into the stone, then at each facet it meets
// from inside totally reflected or refracted out, drawn segment by segment in
// exclusive-or mode in every shown view, so that the same trace again erases it.
#pragma once

#include "stone/stone.h"

// A ray: where it is and where it goes.
struct Ray {
    Vec3 origin;     // stone units
    Vec3 direction;  // unit vector
};

// What the trace keeps between traces; nothing of it is saved. The facet met
// at each event is kept in the stone's ray_hints.
struct RayTrace {
    Ray ray{};
    Vec3 last_plotted{};  // end of the segment drawn last
};

// ---- trace.cpp: the trace and its two steps -----------------------------------
// The w command: traces and draws the ray entering at the screen point
// (pixels). Changes nothing in the design; the pen, write mode, colour and
// line style are as before.
void trace_ray(Stone& stone, RayTrace& trace, double cursor_x, double cursor_y);
// The facet the ray meets (from outside when outside is 1, from inside when
// 0), the hinted one tested first, or nullptr. On a hit the ray's origin moves
// to the hit point and cosine gets n.d of the facet's outward unit normal n.
const Facet* ray_hit(const Stone& stone, const Facet* hint, Ray& ray, int outside, double& cosine);
// Bends d at a surface of unit outward normal n (cosine = n.d) by Snell's
// law for the refractive index, or reflects it totally. Returns 1 when the
// ray has left the stone, 0 when it is inside.
int cross_surface(Vec3& d, const Vec3& n, double cosine, double refractive_index);
