// One eye ray traced backwards through the stone: Fresnel at every surface,
// total internal reflection, the sky seen by every part that leaves.
#include <cmath>
#include <cstdint>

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

double critical_angle_deg(double n)
{
    return std::asin(1 / n) * 180 / M_PI;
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

static bool goes_on(const InsideRay& ray, int bounces)
{
    return ray.bounce < bounces && ray.weight >= WEIGHT_CUT_OFF;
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
    while (goes_on(ray, bounces)) {
        int next = exit_plane(planes, ray.p, ray.d, ray.plane);
        ray.light.segments++;
        if (next < 0)
            break;
        bounce(ray, planes, sky, n, next, path);
    }
    finish(ray);
    return ray.light;
}

void trace_entered_rays(const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
                        int count, const Vec3* origins, const Vec3& dir, const int* plane,
                        const double* t, RayLight* lights)
{
    InsideRay lane[RAY_LANES];
    int ray_of[RAY_LANES];  // the ray each lane holds
    int taken = 0;          // rays taken into the lanes so far
    // Puts the next ray still inside after its entry into lane k, finishing
    // the ones that are not; false when none is left.
    auto take = [&](int k) {
        while (taken < count) {
            int i = taken++;
            enter(lane[k], planes, sky, n, origins[i], dir, plane[i], t[i], nullptr);
            if (plane[i] >= 0 && goes_on(lane[k], bounces)) {
                ray_of[k] = i;
                return true;
            }
            if (plane[i] >= 0)
                finish(lane[k]);
            lights[i] = lane[k].light;
        }
        return false;
    };
    int live = 0;  // lanes 0 to live - 1 hold a ray
    while (live < RAY_LANES && take(live))
        live++;
    Vec3 p[RAY_LANES], d[RAY_LANES];
    int skip[RAY_LANES], next[RAY_LANES];
    while (live > 0) {
        for (int k = 0; k < live; k++) {
            p[k] = lane[k].p;
            d[k] = lane[k].d;
            skip[k] = lane[k].plane;
        }
        exit_planes(planes, live, p, d, skip, next);
        // Each lane's hit, then its next ray where it ended; the last lane
        // fills a gap when no ray is left.
        for (int k = 0; k < live;) {
            InsideRay& ray = lane[k];
            ray.light.segments++;
            if (next[k] >= 0) {
                bounce(ray, planes, sky, n, next[k], nullptr);
                if (goes_on(ray, bounces)) {
                    k++;
                    continue;
                }
            }
            finish(ray);
            lights[ray_of[k]] = ray.light;
            if (take(k)) {
                k++;
                continue;
            }
            live--;
            lane[k] = lane[live];
            ray_of[k] = ray_of[live];
            next[k] = next[live];
        }
    }
}
