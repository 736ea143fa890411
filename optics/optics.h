// Face-up optical evaluation: backward eye rays through the stone as a convex
// set of planes, Fresnel reflection and transmission at every surface, a sky
// above the viewer's horizon with a head-shadow cone, the pavilion dark as in
// a setting or lit as a loose stone, the stone tilted about the x axis. The
// light models, the bands and the dispersion are defined in README.md.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stone/stone.h"

enum LightModel : int { LIGHT_ISO = 0, LIGHT_COS = 1, LIGHT_RANDOM = 2, LIGHT_ASET = 3 };
// What light leaves through the pavilion: none, as in a setting, or the sky's.
enum PavilionLight : int { PAVILION_DARK = 0, PAVILION_LIT = 1 };

// A ray fainter than this returns nothing more: the weight dropped per ray is
// below it, so no figure, in per cent of the covered rays, moves by 0.01.
constexpr double WEIGHT_CUT_OFF = 1e-4;
// The contrast bands by the returned light's height above the viewer's horizon:
// green up to 45 degrees, red up to 75, blue above.
constexpr double RED_BAND_Z = 0.70710678118654752;   // sin 45 degrees
constexpr double BLUE_BAND_Z = 0.96592582628906829;  // sin 75 degrees

// What one evaluation looks at, and how.
struct FaceUp {
    double refractive_index = DEFAULT_REFRACTIVE;
    double head_deg = 0;  // half-angle of the head's cone round the viewer's +z; 0: no head
    int pavilion = PAVILION_DARK;
    int bounces = 20;                           // hits inside the stone before a ray ends
    int size = 256;                             // pixels along each side of the square
    double tilt_deg = 0;                        // about x; positive brings the stone's +y side up
    int light = LIGHT_ISO;                      // the render's light model
    bool dispersed = false;                     // render R, G and B each at its own wavelength
    double dispersion = 0;                      // n(430.8 nm) - n(686.7 nm) when dispersed
    int threads = 0;                            // 0: every core
    std::atomic<int64_t>* rows_done = nullptr;  // counts each row finished, when given
};

// The figures of one frame, in per cent of the covered pixels.
struct FaceUpFigures {
    double iso = 0, cos = 0, windowing = 0, head_shadow = 0;
    double see_through = 0;  // left at the first pavilion facet met inside: the window
    double red = 0, green = 0, blue = 0, leak = 0;  // the contrast bands; they add up to 100
    int covered = 0;                                // pixels whose eye ray meets the stone
    int64_t segments = 0;                           // ray segments traced: one per plane search
};

// ---- planes.cpp: the stone laid out for the inner loop ----------------------
constexpr int PLANE_BLOCK = 8;  // planes searched together; the arrays are padded to it

// The stone's planes, one array per coefficient, each normalised to n.p <= d
// with |n| = 1. The float copies, padded with planes no ray meets, serve the
// exit search; the doubles give the hit itself.
struct OpticsPlanes {
    int count = 0;                      // facets of the stone
    std::vector<double> nx, ny, nz, d;  // the planes, count long
    std::vector<float> fx, fy, fz, fd;  // the same in float, padded
    std::vector<uint8_t> pavilion;      // 1: the facet is on the pavilion
    double reach = 0;                   // largest distance of a corner from the centre
    int symmetries = 1;                 // the SquareSymmetry bits the planes have
};
// The planes of the facets that bound the stone (those with a polygon).
OpticsPlanes optics_planes(const Stone& stone);
// The plane through which a ray inside the stone at p along dir leaves it
// (skip excluded), or -1 when it faces none.
int exit_plane(const OpticsPlanes& planes, const Vec3& p, const Vec3& dir, int skip);
// The unit outward normal of plane i.
inline Vec3 plane_normal(const OpticsPlanes& planes, int i)
{
    return {planes.nx[i], planes.ny[i], planes.nz[i]};
}
// The distance along dir from p to plane i.
inline double plane_distance(const OpticsPlanes& planes, int i, const Vec3& p, const Vec3& dir)
{
    const Vec3 n = plane_normal(planes, i);
    return (planes.d[i] - dot(n, p)) / dot(n, dir);
}
// The plane at which a ray from outside enters, with its distance t; -1 on a miss.
int entry_plane(const OpticsPlanes& planes, const Vec3& p, const Vec3& dir, double& t);
// The two searches take the widest width the processor has. These run one
// width, so that each can be checked on any machine: a width the processor
// lacks runs as SEARCH_SSE2, which every x86-64 has.
enum SearchWidth : int { SEARCH_SSE2 = 4, SEARCH_AVX2 = 8 };  // planes at a time
bool search_width_available(SearchWidth width);
int exit_plane_at_width(SearchWidth width, const OpticsPlanes& planes, const Vec3& p,
                        const Vec3& dir, int skip);
int entry_plane_at_width(SearchWidth width, const OpticsPlanes& planes, const Vec3& p,
                         const Vec3& dir, double& t);

// exit_plane for count <= RAY_LANES rays at once, one to a lane, plane after
// plane with the same arithmetic: next[k] is exit_plane(p[k], dir[k], skip[k]).
constexpr int RAY_LANES = 8;
void exit_planes(const OpticsPlanes& planes, int count, const Vec3* p, const Vec3* dir,
                 const int* skip, int* next);
void exit_planes_at_width(SearchWidth width, const OpticsPlanes& planes, int count, const Vec3* p,
                          const Vec3* dir, const int* skip, int* next);

// Whether a ray at p along dir passes farther from the centre than the
// farthest corner, and so misses.
bool passes_by(const OpticsPlanes& planes, const Vec3& p, const Vec3& dir);
// entry_plane for count eye rays from origins along the one direction dir,
// with passes_by's misses: found[k] -1 or the plane, t[k] its distance.
void eye_entries(const OpticsPlanes& planes, const Vec3& dir, int count, const Vec3* origins,
                 int* found, double* t);

// ---- symmetry.cpp: the turns and mirrors of the pixel square ----------------
// The eight elements as bits, each about the viewer's axis through the
// square's centre: the mirrors in x = 0 and y = 0, the half turn, the mirror
// in x = y, the quarter turns (x, y) to (-y, x) and to (y, -x), the mirror in x = -y.
enum SquareSymmetry : int {
    SQUARE_IDENTITY = 1,
    MIRROR_X = 2,
    MIRROR_Y = 4,
    HALF_TURN = 8,
    MIRROR_DIAGONAL = 16,
    QUARTER_TURN = 32,
    QUARTER_TURN_BACK = 64,
    MIRROR_ANTIDIAGONAL = 128,
};
constexpr int SQUARE_ELEMENTS = 8;
// A plane's image matches a plane of the stone this closely in each normalised
// coefficient: far above what working out one plane by two roads of sines and
// cosines leaves (1e-16), far below the smallest step of a design's angles
// (0.01 degree, some 1e-4).
constexpr double SYMMETRY_TOLERANCE = 1e-12;
// The elements that carry the stone's set of planes into itself (pavilion
// facets into pavilion facets); always SQUARE_IDENTITY.
int square_symmetries(const OpticsPlanes& planes);
// Those that a frame may use: at a tilt only the mirror in x, which the turn
// about x keeps; none under the random sky.
int frame_symmetries(const OpticsPlanes& planes, const FaceUp& settings, bool random_sky);
// How many pixels of the square the symmetries carry pixel (row, column) to,
// itself included, when it is the first of them row by row; 0 when another
// stands for it.
int pixel_weight(int symmetries, int size, int row, int column);
// The row-by-row index of the pixel traced for (row, column).
int pixel_traced_for(int symmetries, int size, int row, int column);

// ---- trace.cpp: one eye ray --------------------------------------------------
// Unpolarised reflectance (Rs + Rp) / 2 going from index n1 into n2 at an
// incidence of cos_i; 1 for total internal reflection. cos_t receives the
// refracted ray's cosine, 0 at total reflection.
double fresnel_reflectance(double cos_i, double n1, double n2, double& cos_t);
double fresnel_reflectance(double cos_i, double n1, double n2);
// The direction d mirrored at a surface of unit normal m (either way round).
inline Vec3 reflect(const Vec3& d, const Vec3& m)
{
    return minus(d, scaled(m, 2 * dot(m, d)));
}
// The unit direction d refracted from index n1 into n2 at a surface whose unit
// normal m points back the way d came (cos_i = -d.m > 0); cos_t as Fresnel
// gives it, so that the two are worked out once.
inline Vec3 refract(const Vec3& d, const Vec3& m, double n1, double n2, double cos_i, double cos_t)
{
    const double across = cos_i * n1 / n2 - cos_t;
    return {d.x * n1 / n2 + across * m.x, d.y * n1 / n2 + across * m.y,
            d.z * n1 / n2 + across * m.z};
}

// The sky as an eye ray sees it, in the viewer's frame.
struct Sky {
    double cos_tilt = 1, sin_tilt = 0;  // the stone's turn about x
    double cos_head = 2;                // directions with z above this are the head (2: none)
    bool dark_pavilion = true;          // what leaves through the pavilion returns nothing
    std::vector<Vec3> sources;          // the random model's source centres
    double cos_source = 1;              // cosine of a source's half-angle
};
Sky face_up_sky(const FaceUp& settings, bool random_sources);

// What one eye ray brings back, as weights of the ray that entered (1).
struct RayLight {
    double iso = 0, cos = 0, random = 0;  // light returned under each model
    double red = 0, green = 0, blue = 0;  // iso light by its band
    double leak = 0;         // the rest: dark pavilion, below the horizon, head, inside
    double windowing = 0;    // left through pavilion facets
    double head_shadow = 0;  // left, or reflected at first, into the head
    double see_through = 0;  // left at the first pavilion facet it met inside
    double escaped = 0;      // left in any direction, first reflection included
    double inside = 0;       // still inside when the ray ended
    int segments = 0;
    bool covered = false;  // the ray met the stone
};
// The face-up figures by name, as the frame's record and a ray's light hold
// them; band: a contrast band, red, green, blue or leak.
struct FaceUpFigure {
    const char* name;
    double FaceUpFigures::*frame;
    double RayLight::*light;
    bool band;
};
constexpr FaceUpFigure FACE_UP_FIGURES[] = {
    {"iso", &FaceUpFigures::iso, &RayLight::iso, false},
    {"cos", &FaceUpFigures::cos, &RayLight::cos, false},
    {"windowing", &FaceUpFigures::windowing, &RayLight::windowing, false},
    {"head_shadow", &FaceUpFigures::head_shadow, &RayLight::head_shadow, false},
    {"see_through", &FaceUpFigures::see_through, &RayLight::see_through, false},
    {"red", &FaceUpFigures::red, &RayLight::red, true},
    {"green", &FaceUpFigures::green, &RayLight::green, true},
    {"blue", &FaceUpFigures::blue, &RayLight::blue, true},
    {"leak", &FaceUpFigures::leak, &RayLight::leak, true},
};
// One event of a traced path, for looking at a single ray; all in the stone's frame.
struct RayEvent {
    int plane;         // the surface met
    double incidence;  // angle of incidence, degrees
    Vec3 at;           // where
    Vec3 out;  // the direction of the part that leaves (at the entry: the reflection); zero at
               // total reflection
    Vec3 on;   // the direction of the part that goes on inside
};
// Traces the eye ray from origin along dir (stone frame, dir a unit vector)
// at index n. path, when given, receives every surface met, the entry first.
RayLight trace_eye_ray(const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
                       Vec3 origin, Vec3 dir, std::vector<RayEvent>* path = nullptr);
// The same once the entry is known: plane (-1: the ray misses) at distance t.
RayLight trace_entered_ray(const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
                           Vec3 origin, Vec3 dir, int plane, double t,
                           std::vector<RayEvent>* path = nullptr);

// The same for count rays from origins along the one direction dir, entering
// at plane[k] after t[k]; lights[k] receives what trace_entered_ray gives ray
// k. The rays are traced side by side, RAY_LANES at a time, so that one's
// wait for its hit overlaps the others' work.
void trace_entered_rays(const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
                        int count, const Vec3* origins, const Vec3& dir, const int* plane,
                        const double* t, RayLight* lights);
// The same at one width, as the searches: SEARCH_SSE2 where the processor lacks AVX2.
void trace_entered_rays_at_width(SearchWidth width, const OpticsPlanes& planes, const Sky& sky,
                                 double n, int bounces, int count, const Vec3* origins,
                                 const Vec3& dir, const int* plane, const double* t,
                                 RayLight* lights);

// ---- frame.cpp: whole frames on every core -----------------------------------
// Runs work on this thread and threads - 1 more at once, returning when all
// have returned; work shares its items out itself.
void run_on_threads(int threads, const std::function<void()>& work);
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
