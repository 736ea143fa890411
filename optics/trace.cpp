// One eye ray traced backwards through the stone: Fresnel at every surface,
// total internal reflection, the sky seen by every part that leaves.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "optics/optics.h"

// Fresnel reflectance (Rs + Rp) / 2 for the ratio eta = n2 / n1 at an incidence
// of cos_i; cos_t receives the refracted ray's cosine. 1 at total reflection.
static double reflectance(double cos_i, double eta, double& cos_t)
{
    double sin_t2 = (1 - cos_i * cos_i) / (eta * eta);
    if (sin_t2 >= 1) {
        cos_t = 0;
        return 1;
    }
    cos_t = std::sqrt(1 - sin_t2);
    double rs = (cos_i - eta * cos_t) / (cos_i + eta * cos_t);
    double rp = (eta * cos_i - cos_t) / (eta * cos_i + cos_t);
    return (rs * rs + rp * rp) / 2;
}

double fresnel_reflectance(double cos_i, double n1, double n2, double& cos_t)
{
    return reflectance(cos_i, n2 / n1, cos_t);
}

double fresnel_reflectance(double cos_i, double n1, double n2)
{
    double cos_t;
    return reflectance(cos_i, n2 / n1, cos_t);
}

// splitmix64: a generator whose every output is fixed by its seed, so the
// random sky is the same on every machine and with every library.
static uint64_t next_random(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

static double unit_random(uint64_t& state)
{
    return static_cast<double>(next_random(state) >> 11) * 0x1.0p-53;
}

constexpr int RANDOM_SOURCES = 200;
constexpr double SOURCE_HALF_ANGLE_DEG = 3;
constexpr uint64_t RANDOM_SEED = 14;

Sky face_up_sky(const FaceUp& settings, bool random_sources)
{
    Sky sky;
    double tilt = settings.tilt_deg * M_PI / 180, head = settings.head_deg * M_PI / 180;
    sky.cos_tilt = std::cos(tilt);
    sky.sin_tilt = std::sin(tilt);
    sky.cos_head = settings.head_deg > 0 ? std::cos(head) : 2;
    sky.dark_pavilion = settings.pavilion == PAVILION_DARK;
    if (!random_sources)
        return sky;
    // Uniform over the lit zone 0 <= z < cos H of the unit sphere: z uniform.
    double top = std::min(1.0, sky.cos_head);
    uint64_t state = RANDOM_SEED;
    for (int i = 0; i < RANDOM_SOURCES; i++) {
        double z = unit_random(state) * top;
        double phi = unit_random(state) * TWO_PI;
        double s = std::sqrt(1 - z * z);
        sky.sources.push_back({s * std::cos(phi), s * std::sin(phi), z});
    }
    sky.cos_source = std::cos(SOURCE_HALF_ANGLE_DEG * M_PI / 180);
    return sky;
}

// The weight w leaving the stone (or reflected at its first surface) along dir,
// given in the stone's frame: returned to the sky, or lost to the leak.
static void leave(RayLight& light, const Sky& sky, double w, const Vec3& dir, bool pavilion)
{
    light.escaped += w;
    if (pavilion)
        light.windowing += w;
    double z = dir.y * sky.sin_tilt + dir.z * sky.cos_tilt;
    if (z > sky.cos_head) {
        light.head_shadow += w;
        light.leak += w;
        return;
    }
    if (z <= 0 || (pavilion && sky.dark_pavilion)) {
        light.leak += w;
        return;
    }
    light.iso += w;
    light.cos += w * z;
    if (z >= BLUE_BAND_Z)
        light.blue += w;
    else if (z >= RED_BAND_Z)
        light.red += w;
    else
        light.green += w;
    if (sky.sources.empty())
        return;
    double y = dir.y * sky.cos_tilt - dir.z * sky.sin_tilt;
    for (const Vec3& s : sky.sources) {
        if (s.x * dir.x + s.y * y + s.z * z >= sky.cos_source) {
            light.random += w;
            return;
        }
    }
}

static double degrees_of(double cos_i)
{
    return std::acos(std::min(1.0, cos_i)) * 180 / M_PI;
}

RayLight trace_eye_ray(const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
                       Vec3 origin, Vec3 dir, std::vector<RayEvent>* path)
{
    double t = 0;
    int plane = passes_by(planes, origin, dir) ? -1 : entry_plane(planes, origin, dir, t);
    return trace_entered_ray(planes, sky, n, bounces, origin, dir, plane, t, path);
}

// A ray inside the stone between two hits.
struct InsideRay {
    Vec3 p, d;          // where it stands and where it goes
    double weight = 0;  // of the ray that met the stone (1)
    int plane = -1;     // the surface it stands on
    int bounce = 0;     // bounces made
    bool met_pavilion = false;
    RayLight light;  // what it has brought back so far
};

// The ray meets the stone at plane (-1: it misses) after t along dir: the
// first surface's reflection leaves, the rest goes in.
static void enter(InsideRay& ray, const OpticsPlanes& planes, const Sky& sky, double n, Vec3 origin,
                  Vec3 dir, int plane, double t, std::vector<RayEvent>* path)
{
    ray = InsideRay();
    ray.light.segments = 1;
    if (plane < 0)
        return;
    ray.light.covered = true;
    Vec3 m = plane_normal(planes, plane);
    ray.p = plus(origin, scaled(dir, t));
    double cos_i = -dot(m, dir);
    double cos_t;
    double r = reflectance(cos_i, n, cos_t);
    Vec3 mirrored = reflect(dir, m);
    leave(ray.light, sky, r, mirrored, false);
    ray.d = refract(dir, m, 1, n, cos_i, cos_t);
    if (path)
        path->push_back({plane, degrees_of(cos_i), ray.p, mirrored, ray.d});
    ray.weight = 1 - r;
    ray.plane = plane;
}

// Whether a ray with this many bounces made and this weight left goes on.
static bool goes_on(int bounce, double weight, int bounces)
{
    return bounce < bounces && weight >= WEIGHT_CUT_OFF;
}

// The ray meets plane from inside: what gets out leaves, the rest is reflected.
static void bounce(InsideRay& ray, const OpticsPlanes& planes, const Sky& sky, double n, int plane,
                   std::vector<RayEvent>* path)
{
    ray.plane = plane;
    double t = plane_distance(planes, plane, ray.p, ray.d);
    Vec3 m = plane_normal(planes, plane);
    double cos_i = dot(m, ray.d);
    ray.p = plus(ray.p, scaled(ray.d, t));
    double cos_t;
    double r = reflectance(cos_i, 1 / n, cos_t);
    Vec3 out = {0, 0, 0};
    if (r < 1) {
        out = refract(ray.d, {-m.x, -m.y, -m.z}, n, 1, cos_i, cos_t);
        leave(ray.light, sky, ray.weight * (1 - r), out, planes.pavilion[plane]);
    }
    // The window a viewer sees through: what leaves at the first pavilion
    // facet, not what later bounces let out.
    if (planes.pavilion[plane] && !ray.met_pavilion) {
        ray.met_pavilion = true;
        if (r < 1)
            ray.light.see_through = ray.weight * (1 - r);
    }
    ray.d = reflect(ray.d, m);
    if (path)
        path->push_back({plane, degrees_of(cos_i), ray.p, out, ray.d});
    ray.weight *= r;
    ray.bounce++;
}

// What is still inside when the ray ends is lost.
static void finish(InsideRay& ray)
{
    ray.light.inside = ray.weight;
    ray.light.leak += ray.weight;
}

RayLight trace_entered_ray(const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
                           Vec3 origin, Vec3 dir, int plane, double t, std::vector<RayEvent>* path)
{
    InsideRay ray;
    enter(ray, planes, sky, n, origin, dir, plane, t, path);
    if (plane < 0)
        return ray.light;
    while (goes_on(ray.bounce, ray.weight, bounces)) {
        int next = exit_plane(planes, ray.p, ray.d, ray.plane);
        ray.light.segments++;
        if (next < 0)
            break;
        bounce(ray, planes, sky, n, next, path);
    }
    finish(ray);
    return ray.light;
}

// ---- the same steps for RAY_LANES rays side by side --------------------------
// Each lane does what bounce and leave do, operation for operation, so that
// it rounds as they do; masks stand for their branches. Adding 0 where a
// branch adds nothing leaves a sum as it was: the sums start at +0 and only
// grow.

namespace {

constexpr int DOUBLE_LANES = 4;  // doubles in one AVX2 register; the rays go a half at a time
typedef double Doubles __attribute__((vector_size(DOUBLE_LANES * sizeof(double))));
typedef int64_t Flags __attribute__((vector_size(DOUBLE_LANES * sizeof(int64_t))));

// The rays in the lanes, one array a field, so that four lanes load as one vector.
struct Lanes {
    alignas(32) double px[RAY_LANES], py[RAY_LANES], pz[RAY_LANES];
    alignas(32) double dx[RAY_LANES], dy[RAY_LANES], dz[RAY_LANES], weight[RAY_LANES];
    alignas(32) double iso[RAY_LANES], cos[RAY_LANES], red[RAY_LANES], green[RAY_LANES];
    alignas(32) double blue[RAY_LANES], leak[RAY_LANES], windowing[RAY_LANES];
    alignas(32) double head_shadow[RAY_LANES], see_through[RAY_LANES], escaped[RAY_LANES];
    alignas(32) int64_t met_pavilion[RAY_LANES];  // -1: a pavilion facet met
    int plane[RAY_LANES], bounce[RAY_LANES], segments[RAY_LANES];
    int ray[RAY_LANES];  // the ray each lane holds
};
typedef double (Lanes::*LaneField)[RAY_LANES];

// The sums of a RayLight that the lanes carry, with their fields there.
constexpr struct {
    double RayLight::*light;
    LaneField lane;
} LANE_SUMS[] = {
    {&RayLight::iso, &Lanes::iso},
    {&RayLight::cos, &Lanes::cos},
    {&RayLight::red, &Lanes::red},
    {&RayLight::green, &Lanes::green},
    {&RayLight::blue, &Lanes::blue},
    {&RayLight::leak, &Lanes::leak},
    {&RayLight::windowing, &Lanes::windowing},
    {&RayLight::head_shadow, &Lanes::head_shadow},
    {&RayLight::see_through, &Lanes::see_through},
    {&RayLight::escaped, &Lanes::escaped},
};
constexpr LaneField LANE_PATH[] = {&Lanes::px, &Lanes::py, &Lanes::pz,    &Lanes::dx,
                                   &Lanes::dy, &Lanes::dz, &Lanes::weight};

}  // namespace

__attribute__((always_inline)) static inline Doubles pick(Flags m, Doubles a, Doubles b)
{
    return (Doubles)(((Flags)a & m) | ((Flags)b & ~m));
}

__attribute__((always_inline)) static inline Doubles load(const double* v)
{
    Doubles x;
    std::memcpy(&x, v, sizeof x);
    return x;
}

__attribute__((always_inline)) static inline void store(double* v, Doubles x)
{
    std::memcpy(v, &x, sizeof x);
}

// The ray that enter left inside, into lane k.
static void put(Lanes& lanes, int k, const InsideRay& ray, int i)
{
    lanes.px[k] = ray.p.x;
    lanes.py[k] = ray.p.y;
    lanes.pz[k] = ray.p.z;
    lanes.dx[k] = ray.d.x;
    lanes.dy[k] = ray.d.y;
    lanes.dz[k] = ray.d.z;
    lanes.weight[k] = ray.weight;
    for (const auto& sum : LANE_SUMS)
        (lanes.*sum.lane)[k] = ray.light.*sum.light;
    lanes.met_pavilion[k] = 0;
    lanes.plane[k] = ray.plane;
    lanes.bounce[k] = 0;
    lanes.segments[k] = ray.light.segments;
    lanes.ray[k] = i;
}

// The light of the ray in lane k, finished.
static RayLight light_of(const Lanes& lanes, int k)
{
    RayLight light;
    for (const auto& sum : LANE_SUMS)
        light.*sum.light = (lanes.*sum.lane)[k];
    light.covered = true;
    light.segments = lanes.segments[k];
    light.inside = lanes.weight[k];
    light.leak += lanes.weight[k];
    return light;
}

static void move_lane(Lanes& lanes, int from, int to)
{
    for (LaneField v : LANE_PATH)
        (lanes.*v)[to] = (lanes.*v)[from];
    for (const auto& sum : LANE_SUMS)
        (lanes.*sum.lane)[to] = (lanes.*sum.lane)[from];
    lanes.met_pavilion[to] = lanes.met_pavilion[from];
    lanes.plane[to] = lanes.plane[from];
    lanes.bounce[to] = lanes.bounce[from];
    lanes.segments[to] = lanes.segments[from];
    lanes.ray[to] = lanes.ray[from];
}

// bounce for the four lanes from first on, each below live and with its next
// plane found.
__attribute__((always_inline)) static inline void bounce_lanes(Lanes& l, const OpticsPlanes& planes,
                                                               const Sky& sky, double n, int live,
                                                               const int* next, int first)
{
    Doubles mx, my, mz, md;
    Flags on, pavilion;
    for (int k = 0; k < DOUBLE_LANES; k++) {
        bool hit = first + k < live && next[first + k] >= 0;
        int i = hit ? next[first + k] : 0;
        mx[k] = planes.nx[i];
        my[k] = planes.ny[i];
        mz[k] = planes.nz[i];
        md[k] = planes.d[i];
        on[k] = hit ? -1 : 0;
        pavilion[k] = planes.pavilion[i] ? -1 : 0;
    }
    const Doubles px = load(l.px + first), py = load(l.py + first), pz = load(l.pz + first);
    const Doubles dx = load(l.dx + first), dy = load(l.dy + first), dz = load(l.dz + first);
    const Doubles weight = load(l.weight + first);
    // The hit, as plane_distance and plus give it.
    Doubles t = (md - (mx * px + my * py + mz * pz)) / (mx * dx + my * dy + mz * dz);
    Doubles cos_i = mx * dx + my * dy + mz * dz;
    // Fresnel, as reflectance gives it for eta = 1 / n.
    const double eta = 1 / n;
    Doubles sin_t2 = (1 - cos_i * cos_i) / (eta * eta);
    Flags total = sin_t2 >= 1;
    Doubles root = 1 - sin_t2;
    for (int k = 0; k < DOUBLE_LANES; k++)
        root[k] = std::sqrt(root[k]);  // a NaN where the light is totally reflected: not used
    Doubles cos_t = pick(total, Doubles{}, root);
    Doubles rs = (cos_i - eta * cos_t) / (cos_i + eta * cos_t);
    Doubles rp = (eta * cos_i - cos_t) / (eta * cos_i + cos_t);
    Doubles r = pick(total, 1 + Doubles{}, (rs * rs + rp * rp) / 2);
    // What leaves, refracted as refract gives it from n into 1, and where it goes.
    Flags leaves = on & (r < 1);
    Doubles across = cos_i * n - cos_t;
    Doubles oy = dy * n + across * -my, oz = dz * n + across * -mz;  // x is never looked at
    Doubles w = weight * (1 - r);
    const Doubles none{};
    auto add = [&](double* sum, Flags where, Doubles value) __attribute__((always_inline))
    {
        store(sum + first, load(sum + first) + pick(where, value, none));
    };
    add(l.escaped, leaves, w);
    add(l.windowing, leaves & pavilion, w);
    Doubles z = oy * sky.sin_tilt + oz * sky.cos_tilt;
    Flags head = leaves & (z > sky.cos_head);
    Flags dark = sky.dark_pavilion ? pavilion : Flags{};
    Flags lost = leaves & ~head & ((z <= 0) | dark);
    Flags lit = leaves & ~head & ~lost;
    add(l.head_shadow, head, w);
    add(l.leak, head | lost, w);
    add(l.iso, lit, w);
    add(l.cos, lit, w * z);
    Flags blue = lit & (z >= BLUE_BAND_Z);
    Flags red = lit & ~blue & (z >= RED_BAND_Z);
    add(l.blue, blue, w);
    add(l.red, red, w);
    add(l.green, lit & ~blue & ~red, w);
    Flags met;
    std::memcpy(&met, l.met_pavilion + first, sizeof met);
    Flags newly = on & pavilion & ~met;
    met |= newly;
    std::memcpy(l.met_pavilion + first, &met, sizeof met);
    store(l.see_through + first, pick(newly & (r < 1), w, load(l.see_through + first)));
    // The reflection goes on from the hit.
    Doubles twice = 2 * (mx * dx + my * dy + mz * dz);
    store(l.px + first, pick(on, px + dx * t, px));
    store(l.py + first, pick(on, py + dy * t, py));
    store(l.pz + first, pick(on, pz + dz * t, pz));
    store(l.dx + first, pick(on, dx - mx * twice, dx));
    store(l.dy + first, pick(on, dy - my * twice, dy));
    store(l.dz + first, pick(on, dz - mz * twice, dz));
    store(l.weight + first, pick(on, weight * r, weight));
    for (int k = 0; k < DOUBLE_LANES; k++)
        if (on[k]) {
            l.plane[first + k] = next[first + k];
            l.bounce[first + k]++;
        }
}

__attribute__((always_inline)) static inline void
trace_in_lanes(SearchWidth width, const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
               int count, const Vec3* origins, const Vec3& dir, const int* plane, const double* t,
               RayLight* lights)
{
    Lanes lanes{};  // the lanes past the last ray compute on zeros, never on what was left
    int taken = 0;  // rays taken into the lanes so far
    // Puts the next ray still inside after its entry into lane k, finishing
    // the ones that are not; false when none is left.
    auto take = [&](int k) {
        while (taken < count) {
            int i = taken++;
            InsideRay ray;
            enter(ray, planes, sky, n, origins[i], dir, plane[i], t[i], nullptr);
            if (plane[i] >= 0 && goes_on(ray.bounce, ray.weight, bounces)) {
                put(lanes, k, ray, i);
                return true;
            }
            if (plane[i] >= 0)
                finish(ray);
            lights[i] = ray.light;
        }
        return false;
    };
    int live = 0;  // lanes 0 to live - 1 hold a ray
    while (live < RAY_LANES && take(live))
        live++;
    Vec3 p[RAY_LANES], d[RAY_LANES];
    int next[RAY_LANES];
    while (live > 0) {
        for (int k = 0; k < live; k++) {
            p[k] = {lanes.px[k], lanes.py[k], lanes.pz[k]};
            d[k] = {lanes.dx[k], lanes.dy[k], lanes.dz[k]};
        }
        exit_planes_at_width(width, planes, live, p, d, lanes.plane, next);
        for (int first = 0; first < live; first += DOUBLE_LANES)
            bounce_lanes(lanes, planes, sky, n, live, next, first);
        // A lane whose ray ended takes the next ray; when none is left, the
        // last lane fills the gap.
        for (int k = 0; k < live;) {
            lanes.segments[k]++;
            if (next[k] >= 0 && goes_on(lanes.bounce[k], lanes.weight[k], bounces)) {
                k++;
                continue;
            }
            lights[lanes.ray[k]] = light_of(lanes, k);
            if (take(k)) {
                k++;
                continue;
            }
            live--;
            move_lane(lanes, live, k);
            next[k] = next[live];  // its hit is done; its count and its end come next
        }
    }
}

static void trace_in_lanes_sse2(const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
                                int count, const Vec3* origins, const Vec3& dir, const int* plane,
                                const double* t, RayLight* lights)
{
    trace_in_lanes(SEARCH_SSE2, planes, sky, n, bounces, count, origins, dir, plane, t, lights);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) static void
trace_in_lanes_avx2(const OpticsPlanes& planes, const Sky& sky, double n, int bounces, int count,
                    const Vec3* origins, const Vec3& dir, const int* plane, const double* t,
                    RayLight* lights)
{
    trace_in_lanes(SEARCH_AVX2, planes, sky, n, bounces, count, origins, dir, plane, t, lights);
}
#endif

void trace_entered_rays(const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
                        int count, const Vec3* origins, const Vec3& dir, const int* plane,
                        const double* t, RayLight* lights)
{
    trace_entered_rays_at_width(SEARCH_AVX2, planes, sky, n, bounces, count, origins, dir, plane, t,
                                lights);
}

void trace_entered_rays_at_width([[maybe_unused]] SearchWidth width, const OpticsPlanes& planes,
                                 const Sky& sky, double n, int bounces, int count,
                                 const Vec3* origins, const Vec3& dir, const int* plane,
                                 const double* t, RayLight* lights)
{
    // The random sky's sources are looked up one ray at a time.
    if (!sky.sources.empty()) {
        for (int i = 0; i < count; i++)
            lights[i] = trace_entered_ray(planes, sky, n, bounces, origins[i], dir, plane[i], t[i]);
        return;
    }
#if defined(__x86_64__)
    if (width == SEARCH_AVX2 && search_width_available(SEARCH_AVX2))
        return trace_in_lanes_avx2(planes, sky, n, bounces, count, origins, dir, plane, t, lights);
#endif
    trace_in_lanes_sse2(planes, sky, n, bounces, count, origins, dir, plane, t, lights);
}
