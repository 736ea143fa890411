// The frame's figures against a plain tracer written straight from the
// contract, one ray and one plane at a time: the fast kernel (eye rays in
// packets, blocks of planes, rows on threads) must give the same figures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "optics/optics.h"
#include "tests/optics/examples.h"
#include "tests/support/designs.h"

namespace {

// The figures' sums before they become per cent.
struct Sums {
    double iso = 0, cos = 0, windowing = 0, head_shadow = 0, see_through = 0, red = 0, green = 0,
           blue = 0, leak = 0;
    int covered = 0;
};

// The planes are held by reference, so they must outlive this. A frame fills the struct by
// position, so the fields must keep their order.
struct Plain {
    const OpticsPlanes& planes;
    double n, cos_tilt, sin_tilt, cos_head;
    bool dark;
    int bounces;
};

// Plane i along dir from p, in float as the plane search has it: the ray
// meets it at t = ahead / facing.
void float_plane(const OpticsPlanes& planes, int i, const Vec3& p, const Vec3& dir, float& facing,
                 float& ahead)
{
    // Only the choice of plane is made in float. Near an edge, two planes can swap order between
    // float and double, and the tracer would then follow another path than the frame does.
    float x = static_cast<float>(planes.nx[i]), y = static_cast<float>(planes.ny[i]),
          z = static_cast<float>(planes.nz[i]), d = static_cast<float>(planes.d[i]);
    facing = x * static_cast<float>(dir.x) + y * static_cast<float>(dir.y) +
             z * static_cast<float>(dir.z);
    ahead = d - (x * static_cast<float>(p.x) + y * static_cast<float>(p.y) +
                 z * static_cast<float>(p.z));
}

// The nearest plane the ray faces, skip aside; the first of equals.
int plain_exit(const OpticsPlanes& planes, const Vec3& p, const Vec3& dir, int skip)
{
    int best = -1;
    float nearest = std::numeric_limits<float>::infinity();
    for (int i = 0; i < planes.count; i++) {
        float facing, ahead;
        float_plane(planes, i, p, dir, facing, ahead);
        float t = ahead / facing;
        // The strict comparison keeps the lower index on a tie. A parallel plane makes t infinite
        // or not a number, but the test on facing rejects it first.
        if (i != skip && facing > 0 && t < nearest) {
            nearest = t;
            best = i;
        }
    }
    return best;
}

// The farthest plane faced from outside, if it comes before the nearest one left by.
int plain_entry(const OpticsPlanes& planes, const Vec3& p, const Vec3& dir)
{
    int best = -1;
    float farthest = -std::numeric_limits<float>::infinity(),
          nearest = std::numeric_limits<float>::infinity();
    for (int i = 0; i < planes.count; i++) {
        float facing, ahead;
        float_plane(planes, i, p, dir, facing, ahead);
        float t = ahead / facing;
        // A ray parallel to a plane and outside it can never enter, whatever the other planes say.
        if (facing == 0 && ahead < 0)
            return -1;
        if (facing < 0 && t > farthest) {
            farthest = t;
            best = i;
        }
        if (facing > 0 && t < nearest)
            nearest = t;
    }
    // With entries at 2 and 2.5 and the nearest exit at 3.5, the ray enters by the plane at 2.5.
    // Had the nearest exit been at 2.2, it would miss. Equality counts as a hit on an edge.
    return farthest <= nearest ? best : -1;
}

double fresnel(double cos_i, double n1, double n2, double& cos_t)
{
    // The clamp guards against a cosine that rounding has pushed past 1, which would make the root
    // not a number. The callers also use cos_t to build the refracted direction, so it is set on
    // both ways out.
    double sin_t = n1 / n2 * std::sqrt(std::max(0.0, 1 - cos_i * cos_i));
    if (sin_t >= 1) {
        cos_t = 0;
        return 1;
    }
    cos_t = std::sqrt(1 - sin_t * sin_t);
    double rs = (n1 * cos_i - n2 * cos_t) / (n1 * cos_i + n2 * cos_t);
    double rp = (n2 * cos_i - n1 * cos_t) / (n2 * cos_i + n1 * cos_t);
    return (rs * rs + rp * rp) / 2;
}

void plain_leave(const Plain& plain, Sums& sums, double w, const Vec3& dir, bool pavilion)
{
    double z = dir.y * plain.sin_tilt + dir.z * plain.cos_tilt;
    // Windowing is added before the light's destination is known, so it also counts light that
    // goes on to the head or the sky.
    if (pavilion)
        sums.windowing += w;
    // The order decides the tally. The head is tested first, so light reaching it through a dark
    // pavilion still counts as head_shadow. With no head, cos_head is 2 and this branch is never
    // taken.
    if (z > plain.cos_head) {
        sums.head_shadow += w;
        sums.leak += w;
    } else if (z <= 0 || (pavilion && plain.dark)) {
        sums.leak += w;
    } else {
        sums.iso += w;
        sums.cos += w * z;
        // Without the cap, a z rounded just past 1 would give no number, fail both comparisons and
        // land in green. The bands include their lower ends, 75 for blue and 45 for red.
        double elevation = std::asin(std::min(1.0, z)) * 180 / M_PI;
        (elevation >= 75 ? sums.blue : elevation >= 45 ? sums.red : sums.green) += w;
    }
}

Vec3 along(const Vec3& p, const Vec3& d, double t)
{
    return {p.x + t * d.x, p.y + t * d.y, p.z + t * d.z};
}

void plain_ray(const Plain& plain, Sums& sums, Vec3 p, Vec3 d)
{
    const OpticsPlanes& planes = plain.planes;
    double a = p.x * d.x + p.y * d.y + p.z * d.z;
    if (p.x * p.x + p.y * p.y + p.z * p.z - a * a > planes.reach * planes.reach)
        return;
    int plane = plain_entry(planes, p, d);
    if (plane < 0)
        return;
    sums.covered++;
    Vec3 m = plane_normal(planes, plane);
    p = along(p, d, plane_distance(planes, plane, p, d));
    double cos_i = -dot(m, d), cos_t;
    double r = fresnel(cos_i, 1, plain.n, cos_t);
    plain_leave(plain, sums, r,
                {d.x + 2 * cos_i * m.x, d.y + 2 * cos_i * m.y, d.z + 2 * cos_i * m.z}, false);
    double k = cos_i / plain.n - cos_t;
    d = {d.x / plain.n + k * m.x, d.y / plain.n + k * m.y, d.z / plain.n + k * m.z};
    double weight = 1 - r;
    bool seen = false;  // a pavilion facet met
    for (int bounce = 0; bounce < plain.bounces && weight >= WEIGHT_CUT_OFF; bounce++) {
        int next = plain_exit(planes, p, d, plane);
        if (next < 0)
            break;
        plane = next;
        m = plane_normal(planes, plane);
        p = along(p, d, plane_distance(planes, plane, p, d));
        cos_i = dot(m, d);
        r = fresnel(cos_i, plain.n, 1, cos_t);
        k = cos_t - plain.n * cos_i;
        Vec3 out = {plain.n * d.x + k * m.x, plain.n * d.y + k * m.y, plain.n * d.z + k * m.z};
        if (r < 1)
            plain_leave(plain, sums, weight * (1 - r), out, planes.pavilion[plane]);
        if (planes.pavilion[plane] && !seen)
            sums.see_through += weight * (1 - r);
        seen = seen || planes.pavilion[plane];
        d = {d.x - 2 * cos_i * m.x, d.y - 2 * cos_i * m.y, d.z - 2 * cos_i * m.z};
        weight *= r;
    }
    sums.leak += weight;
}

// The frame as the contract describes it, pixel by pixel.
FaceUpFigures plain_frame(const OpticsPlanes& planes, const FaceUp& settings)
{
    double tilt = settings.tilt_deg * M_PI / 180;
    Plain plain = {planes,
                   settings.refractive_index,
                   std::cos(tilt),
                   std::sin(tilt),
                   settings.head_deg > 0 ? std::cos(settings.head_deg * M_PI / 180) : 2,
                   settings.pavilion == PAVILION_DARK,
                   settings.bounces};
    double side = 2.2 * planes.reach, far = 2 * planes.reach + 1;
    const int n = settings.size;
    Sums sums;
    for (int row = 0; row < n; row++) {
        for (int column = 0; column < n; column++) {
            // the pixel's centre, in half pixels from the square's
            double x = (2 * column + 1 - n) * side / (2 * n),
                   y = (n - 1 - 2 * row) * side / (2 * n);
            Vec3 origin = {x, y * plain.cos_tilt + far * plain.sin_tilt,
                           -y * plain.sin_tilt + far * plain.cos_tilt};
            plain_ray(plain, sums, origin, {0, -plain.sin_tilt, -plain.cos_tilt});
        }
    }
    double per_cent = sums.covered ? 100.0 / sums.covered : 0;
    FaceUpFigures figures;
    figures.iso = sums.iso * per_cent;
    figures.cos = sums.cos * per_cent;
    figures.windowing = sums.windowing * per_cent;
    figures.head_shadow = sums.head_shadow * per_cent;
    figures.see_through = sums.see_through * per_cent;
    figures.red = sums.red * per_cent;
    figures.green = sums.green * per_cent;
    figures.blue = sums.blue * per_cent;
    figures.leak = sums.leak * per_cent;
    figures.covered = sums.covered;
    return figures;
}

// The stone's planes with their images in x = 0 (and, for a square, in y = 0
// and x = y) made by signs and swaps alone, so that each image is the exact
// negation the symmetry asks for; near-copies are left out.
void exact_images(const Stone& from, Stone& to, bool square)
{
    std::vector<std::array<double, 3>> added;
    for (const Facet* f = from.first; f; f = f->next) {
        double a = f->a, b = f->b;
        std::vector<std::array<double, 2>> images = {{a, b}, {-a, b}};
        if (square)
            images.insert(images.end(), {{a, -b}, {-a, -b}, {b, a}, {-b, a}, {b, -a}, {-b, -a}});
        for (const auto& image : images) {
            std::array<double, 3> plane = {image[0], image[1], f->c};
            bool near = false;
            for (const auto& other : added)
                near = near || (std::fabs(other[0] - plane[0]) < 1e-9 &&
                                std::fabs(other[1] - plane[1]) < 1e-9 &&
                                std::fabs(other[2] - plane[2]) < 1e-9);
            if (!near) {
                added.push_back(plane);
                designs::add_plane(to, plane[0], plane[1], plane[2]);
            }
        }
    }
}

void exact_brilliant(Stone& stone)
{
    Stone round;
    designs::round_brilliant(round);
    exact_images(round, stone, true);
}

// The brilliant with a cut across its crown on the +y side: a mirror, no turn.
void one_mirror(Stone& stone)
{
    designs::round_brilliant(stone);
    designs::add_plane(stone, 0, 1.5, 2);
}

void exact_one_mirror(Stone& stone)
{
    Stone mirrored;
    one_mirror(mirrored);
    exact_images(mirrored, stone, false);
}

// The brilliant cut again by single planes at odd places: no symmetry at all.
void asymmetric(Stone& stone)
{
    designs::round_brilliant(stone);
    designs::add_plane(stone, 0.3, -0.9, -1.1);
    designs::add_plane(stone, -0.75, 0.5, 1.4);
    designs::add_plane(stone, 0.2, 0.15, 2.2);
}

TEST(OpticsReference, TheFrameGivesThePlainTracersFigures)
{
    const int size = 61;  // odd: a column and a row through the axis, where edges meet
    const double exact = 1e-9, sampled = 200.0 / (size * size);
    struct Case {
        const char* design;  // a file of examples/, or the name of what build makes
        void (*build)(Stone&);
        double tilt, head;
        int pavilion, bounces, symmetries;
        double tolerance;
    } cases[] = {
        {"exact brilliant", exact_brilliant, 0, 0, PAVILION_DARK, 20, 255, exact},
        {"exact brilliant", exact_brilliant, 13, 10, PAVILION_LIT, 20, 255, exact},
        {"exact brilliant", exact_brilliant, 30, 10, PAVILION_DARK, 1000, 255, exact},
        {"exact one mirror", exact_one_mirror, 0, 10, PAVILION_DARK, 20, 3, exact},
        {"exact one mirror", exact_one_mirror, -21, 0, PAVILION_LIT, 7, 3, exact},
        {"srb-classic.txt", nullptr, 0, 0, PAVILION_DARK, 20, 255, sampled},
        {"srb-classic.txt", nullptr, 10, 10, PAVILION_DARK, 20, 255, sampled},
        {"srb-highlight-breaks.txt", nullptr, 0, 10, PAVILION_DARK, 20, 255, sampled},
        {"srb-highlight-breaks.txt", nullptr, 30, 0, PAVILION_DARK, 20, 255, sampled},
        {"four-way-stop.txt", nullptr, 0, 0, PAVILION_DARK, 20, 255, sampled},
        {"four-way-stop.txt", nullptr, 10, 10, PAVILION_LIT, 20, 255, sampled},
        {"asymmetric", asymmetric, 0, 10, PAVILION_DARK, 20, 1, sampled},
        {"asymmetric", asymmetric, 30, 0, PAVILION_DARK, 20, 1, sampled},
        {"one mirror", one_mirror, 0, 0, PAVILION_DARK, 20, 3, sampled},
        {"one mirror", one_mirror, 10, 10, PAVILION_DARK, 20, 3, sampled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.design << ", tilt " << c.tilt << ", head " << c.head);
        Stone stone;
        if (c.build)
            c.build(stone);
        else
            read_example(stone, c.design);
        OpticsPlanes planes = optics_planes(stone);
        EXPECT_EQ(planes.symmetries, c.symmetries);
        FaceUp settings;
        settings.size = size;
        settings.tilt_deg = c.tilt;
        settings.head_deg = c.head;
        settings.pavilion = c.pavilion;
        settings.bounces = c.bounces;
        settings.threads = 3;
        FaceUpFigures fast;
        ASSERT_EQ(face_up_figures(planes, settings, fast), 1);
        FaceUpFigures plain = plain_frame(planes, settings);
        EXPECT_EQ(fast.covered, plain.covered);
        for (const FaceUpFigure& figure : FACE_UP_FIGURES)
            EXPECT_NEAR(fast.*figure.frame, plain.*figure.frame, c.tolerance) << figure.name;
        EXPECT_GT(plain.iso, 0);
    }
}

}  // namespace
