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

RayLight trace_entered_ray(const OpticsPlanes& planes, const Sky& sky, double n, int bounces,
                           Vec3 origin, Vec3 dir, int plane, double t, std::vector<RayEvent>* path)
{
    RayLight light;
    Vec3 p = origin, d = dir;
    light.segments = 1;
    if (plane < 0)
        return light;
    light.covered = true;
    Vec3 m = plane_normal(planes, plane);
    p = plus(p, scaled(d, t));
    double cos_i = -dot(m, d);
    double cos_t;
    double r = reflectance(cos_i, n, cos_t);
    Vec3 mirrored = reflect(d, m);
    leave(light, sky, r, mirrored, false);
    d = refract(d, m, 1, n, cos_i, cos_t);
    if (path)
        path->push_back({plane, degrees_of(cos_i), p, mirrored, d});
    double weight = 1 - r;
    for (int bounce = 0; bounce < bounces && weight >= WEIGHT_CUT_OFF; bounce++) {
        int next = exit_plane(planes, p, d, plane);
        light.segments++;
        if (next < 0)
            break;
        plane = next;
        t = plane_distance(planes, plane, p, d);
        m = plane_normal(planes, plane);
        cos_i = dot(m, d);
        p = plus(p, scaled(d, t));
        r = reflectance(cos_i, 1 / n, cos_t);
        Vec3 out = {0, 0, 0};
        if (r < 1) {
            out = refract(d, {-m.x, -m.y, -m.z}, n, 1, cos_i, cos_t);
            leave(light, sky, weight * (1 - r), out, planes.pavilion[plane]);
        }
        d = reflect(d, m);
        if (path)
            path->push_back({plane, degrees_of(cos_i), p, out, d});
        weight *= r;
    }
    light.inside = weight;
    light.leak += weight;
    return light;
}
