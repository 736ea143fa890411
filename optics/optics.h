// Face-up optical evaluation: backward eye rays through the stone as a convex
// set of planes, Fresnel reflection and transmission at every surface, a sky
// above the viewer's horizon with a head-shadow cone, the stone tilted about
// the x axis. The light models and the dispersion are defined in README.md.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "stone/stone.h"

enum LightModel : int { LIGHT_ISO = 0, LIGHT_COS = 1, LIGHT_RANDOM = 2 };

constexpr double WEIGHT_CUT_OFF = 1e-6;  // a ray this faint returns nothing more
constexpr double PAVILION_C = -0.01;     // raw c below this: a pavilion facet, as the extents say

// What one evaluation looks at, and how.
struct FaceUp {
    double refractive_index = 1.54;
    double head_deg = 10;     // half-angle of the head's cone round the viewer's +z
    int bounces = 20;         // hits inside the stone before a ray ends
    int size = 256;           // pixels along each side of the square
    double tilt_deg = 0;      // about x; positive brings the stone's +y side up
    int light = LIGHT_ISO;    // the render's light model
    bool dispersed = false;   // render R, G and B each at its own wavelength
    double dispersion = 0;    // n(430.8 nm) - n(686.7 nm) when dispersed
    int threads = 0;          // 0: every core
    std::atomic<int64_t>* rows_done = nullptr;  // counts each row finished, when given
};

// The figures of one frame, in per cent of the covered pixels.
struct FaceUpFigures {
    double iso = 0, cos = 0, windowing = 0, head_shadow = 0;
    int covered = 0;          // pixels whose eye ray meets the stone
    int64_t segments = 0;     // ray segments traced: one per plane search
};

// ---- planes.cpp: the stone laid out for the inner loop ----------------------
constexpr int PLANE_BLOCK = 8;  // planes searched together; the arrays are padded to it

// The stone's planes, one array per coefficient, each normalised to n.p <= d
// with |n| = 1. The float copies, padded with planes no ray meets, serve the
// exit search; the doubles give the hit itself.
struct OpticsPlanes {
    int count = 0;                         // facets of the stone
    std::vector<double> nx, ny, nz, d;     // the planes, count long
    std::vector<float> fx, fy, fz, fd;     // the same in float, padded
    std::vector<uint8_t> pavilion;         // 1: the facet is on the pavilion
    double reach = 0;                      // largest distance of a corner from the centre
};
// The planes of the facets that bound the stone (those with a polygon).
OpticsPlanes optics_planes(const Stone& stone);
// The plane through which a ray inside the stone at p along dir leaves it
// (skip excluded), or -1 when it faces none.
int exit_plane(const OpticsPlanes& planes, const double p[3], const double dir[3], int skip);
// The distance along dir from p to plane i.
inline double plane_distance(const OpticsPlanes& planes, int i, const double p[3], const double dir[3])
{
    double facing = planes.nx[i] * dir[0] + planes.ny[i] * dir[1] + planes.nz[i] * dir[2];
    return (planes.d[i] - (planes.nx[i] * p[0] + planes.ny[i] * p[1] + planes.nz[i] * p[2])) / facing;
}
// The plane at which a ray from outside enters, with its distance t; -1 on a miss.
int entry_plane(const OpticsPlanes& planes, const double p[3], const double dir[3], double& t);

// ---- trace.cpp: one eye ray --------------------------------------------------
// Unpolarised reflectance (Rs + Rp) / 2 going from index n1 into n2 at an
// incidence of cos_i; 1 for total internal reflection.
double fresnel_reflectance(double cos_i, double n1, double n2);
// The angle of incidence in degrees beyond which light inside index n is
// totally reflected.
double critical_angle_deg(double n);

// The sky as an eye ray sees it, in the viewer's frame.
struct Sky {
    double cos_tilt = 1, sin_tilt = 0;   // the stone's turn about x
    double cos_head = 2;                 // directions with z above this are the head (2: none)
    std::vector<Vec3> sources;           // the random model's source centres
    double cos_source = 1;               // cosine of a source's half-angle
};
Sky face_up_sky(const FaceUp& settings, bool random_sources);

// What one eye ray brings back, as weights of the ray that entered (1).
struct RayLight {
    double iso = 0, cos = 0, random = 0;  // light returned under each model
    double windowing = 0;                 // left through pavilion facets
    double head_shadow = 0;               // left, or reflected at first, into the head
    double escaped = 0;                   // left in any direction, first reflection included
    double inside = 0;                    // still inside when the ray ended
    int segments = 0;
    bool covered = false;                 // the ray met the stone
};
// One event of a traced path, for looking at a single ray; all in the stone's frame.
struct RayEvent {
    int plane;           // the surface met
    double incidence;    // angle of incidence, degrees
    Vec3 at;             // where
    Vec3 out;            // the direction of the part that leaves (at the entry: the reflection); zero at total reflection
    Vec3 on;             // the direction of the part that goes on inside
};
// Traces the eye ray from origin along dir (stone frame, dir a unit vector)
// at index n. path, when given, receives every surface met, the entry first.
RayLight trace_eye_ray(const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
                       Vec3 origin, Vec3 dir, std::vector<RayEvent>* path = nullptr);

// ---- frame.cpp: whole frames on every core -----------------------------------
// n(lambda) = A + B / lambda^2 with n(589.3) = ri and n(430.8) - n(686.7) = dispersion.
double dispersed_index(double ri, double dispersion, double wavelength_nm);
// The R, G and B channels' wavelengths, nm.
constexpr double CHANNEL_NM[3] = {656.3, 589.3, 486.1};
// The eye ray of pixel (row, column), row 0 at the top, in the stone's frame.
void eye_ray(const OpticsPlanes& planes, const FaceUp& settings, int row, int column, Vec3& origin,
             Vec3& dir);
// Both return 1 when done, 0 when *cancel became true first (checked per row;
// cancel may be null). The results do not depend on the thread count.
int face_up_figures(const OpticsPlanes& planes, const FaceUp& settings, FaceUpFigures& figures,
                    const std::atomic<bool>* cancel = nullptr);
// rgb: size x size pixels, 3 bytes each, row 0 at the top (the viewer's +y).
int render_face_up(const OpticsPlanes& planes, const FaceUp& settings, std::vector<uint8_t>& rgb,
                   const std::atomic<bool>* cancel = nullptr);

// ---- png.cpp ------------------------------------------------------------------
// The 8-bit RGB picture as PNG bytes; false when libpng failed.
bool encode_rgb_png(const std::vector<uint8_t>& rgb, int width, int height, std::string& bytes);
