// The plane search at each width the optics uses against a plain loop over the
// same float planes, on seeded random rays through the benchmarks' random
// planes: the plane found, ties to the lower plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "optics/optics.h"
#include "tests/support/designs.h"

namespace {

struct Ray {
    Vec3 p, dir;
    int skip;
};

// The ray as the search sees it, in float: where plane i lies along it, and
// whether it faces the plane (+1 leaving, -1 entering, 0 parallel).
struct Crossing {
    float t, facing, ahead;
};
Crossing crossing(const OpticsPlanes& planes, int i, const Ray& ray)
{
    const float px = static_cast<float>(ray.p.x), py = static_cast<float>(ray.p.y),
                pz = static_cast<float>(ray.p.z);
    const float dx = static_cast<float>(ray.dir.x), dy = static_cast<float>(ray.dir.y),
                dz = static_cast<float>(ray.dir.z);
    const float facing = planes.fx[i] * dx + planes.fy[i] * dy + planes.fz[i] * dz;
    const float ahead = planes.fd[i] - (planes.fx[i] * px + planes.fy[i] * py + planes.fz[i] * pz);
    return {ahead / facing, facing, ahead};
}

// From inside: the nearest plane the ray faces, skip aside.
int plain_exit(const OpticsPlanes& planes, const Ray& ray)
{
    float leave = std::numeric_limits<float>::infinity();
    int found = -1;
    for (int i = 0; i < planes.count; i++) {
        const Crossing c = crossing(planes, i, ray);
        if (i != ray.skip && c.facing > 0 && c.t < leave) {
            leave = c.t;
            found = i;
        }
    }
    return found;
}

// From outside: the farthest plane it faces from outside, when that comes
// before the nearest it leaves by and no plane it runs along has it outside.
int plain_entry(const OpticsPlanes& planes, const Ray& ray)
{
    float leave = std::numeric_limits<float>::infinity(), enter = -leave;
    int found = -1;
    bool outside = false;
    for (int i = 0; i < planes.count; i++) {
        const Crossing c = crossing(planes, i, ray);
        if (c.facing > 0 && c.t < leave)
            leave = c.t;
        if (c.facing < 0 && c.t > enter) {
            enter = c.t;
            found = i;
        }
        outside = outside || (c.facing == 0 && c.ahead < 0);
    }
    return !outside && enter <= leave ? found : -1;
}

Vec3 random_direction(std::mt19937& random)
{
    std::normal_distribution<double> normal;
    Vec3 dir{0, 0, 0};
    while (dot(dir, dir) < 1e-12)
        dir = {normal(random), normal(random), normal(random)};
    return normalised(dir);
}

// Rays from inside the unit ball, which every random plane touches, in any
// direction, skipping a plane or none.
std::vector<Ray> inner_rays(int count, int planes, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> radius(0, 0.9);
    std::uniform_int_distribution<int> skip(-1, planes - 1);
    std::vector<Ray> rays(count);
    for (Ray& ray : rays) {
        const Vec3 towards = random_direction(random);
        ray.p = scaled(towards, radius(random));
        ray.dir = random_direction(random);
        ray.skip = skip(random);
    }
    return rays;
}

// Rays from a sphere of radius 3 round the stone towards a point within 1.5 of
// its centre: many enter it, many miss it.
std::vector<Ray> outer_rays(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> radius(0, 1.5);
    std::vector<Ray> rays(count);
    for (Ray& ray : rays) {
        ray.p = scaled(random_direction(random), 3);
        const Vec3 towards = random_direction(random);
        const Vec3 aim = scaled(towards, radius(random));
        ray.dir = normalised(minus(aim, ray.p));
        ray.skip = -1;
    }
    return rays;
}

// Every plane twice, the copies in reverse order after the originals, so that
// each has a twin at the same distance in another lane or a later block.
OpticsPlanes twinned(const OpticsPlanes& planes)
{
    OpticsPlanes twins = planes;
    const int n = planes.count;
    twins.count = 2 * n;
    const int padded = (twins.count + PLANE_BLOCK - 1) / PLANE_BLOCK * PLANE_BLOCK;
    for (std::vector<double>* v : {&twins.nx, &twins.ny, &twins.nz, &twins.d})
        v->insert(v->end(), v->rbegin(), v->rend());
    twins.pavilion.insert(twins.pavilion.end(), planes.pavilion.rbegin(), planes.pavilion.rend());
    for (std::vector<float>* v : {&twins.fx, &twins.fy, &twins.fz, &twins.fd}) {
        const float padding = v == &twins.fd ? 1 : 0;
        v->resize(n);
        v->insert(v->end(), v->rbegin(), v->rend());
        v->resize(padded, padding);
    }
    return twins;
}

class PlaneSearch : public ::testing::TestWithParam<SearchWidth> {
protected:
    void SetUp() override
    {
        if (!search_width_available(GetParam()))
            GTEST_SKIP() << "the processor has no search of width " << GetParam();
    }

    // Both searches on the planes of random-N against the plain loops.
    void check(const OpticsPlanes& planes, unsigned seed)
    {
        int hits = 0;
        const std::vector<Ray> outer = outer_rays(2000, seed);
        for (size_t i = 0; i < outer.size(); i++) {
            double t = 0;
            const int found = entry_plane_at_width(GetParam(), planes, outer[i].p, outer[i].dir, t);
            ASSERT_EQ(found, plain_entry(planes, outer[i])) << "entry ray " << i;
            hits += found >= 0;
        }
        EXPECT_GT(hits, 200);
        EXPECT_LT(hits, 1800);
        const std::vector<Ray> inner = inner_rays(2000, planes.count, seed + 1);
        for (size_t i = 0; i < inner.size(); i++) {
            const int found =
                exit_plane_at_width(GetParam(), planes, inner[i].p, inner[i].dir, inner[i].skip);
            ASSERT_EQ(found, plain_exit(planes, inner[i])) << "exit ray " << i;
            ASSERT_NE(found, -1) << "exit ray " << i;
        }
        // The same rays side by side in the lanes, from one lane filled to all.
        for (size_t first = 0, count = 1; first < inner.size(); first += count) {
            count = std::min(first % RAY_LANES + 1, inner.size() - first);
            Vec3 p[RAY_LANES], dir[RAY_LANES];
            int skip[RAY_LANES], next[RAY_LANES];
            for (size_t k = 0; k < count; k++) {
                p[k] = inner[first + k].p;
                dir[k] = inner[first + k].dir;
                skip[k] = inner[first + k].skip;
            }
            exit_planes_at_width(GetParam(), planes, static_cast<int>(count), p, dir, skip, next);
            for (size_t k = 0; k < count; k++)
                ASSERT_EQ(next[k], plain_exit(planes, inner[first + k]))
                    << "lane of ray " << first + k;
        }
    }
};

TEST_P(PlaneSearch, FindsThePlaneAPlainLoopFinds)
{
    for (int n : {100, 1000}) {
        SCOPED_TRACE("random-" + std::to_string(n));
        Stone stone;
        designs::random_planes(stone, std::string(ORLITH_SOURCE_DIR) + "/bench/data/random-" +
                                          std::to_string(n) + ".planes");
        const OpticsPlanes planes = optics_planes(stone);
        ASSERT_GT(planes.count, n / 2);
        check(planes, 1000 + n);
    }
}

TEST_P(PlaneSearch, TiesGoToTheLowerPlane)
{
    Stone stone;
    designs::random_planes(stone, std::string(ORLITH_SOURCE_DIR) + "/bench/data/random-100.planes");
    const OpticsPlanes planes = twinned(optics_planes(stone));
    check(planes, 7);
    // A search that took the later of two equal planes would find, with
    // nothing skipped, a plane of the second half.
    for (Ray ray : inner_rays(500, planes.count / 2, 8)) {
        ray.skip = -1;
        EXPECT_LT(exit_plane_at_width(GetParam(), planes, ray.p, ray.dir, ray.skip),
                  planes.count / 2);
    }
}

TEST_P(PlaneSearch, RaysInTheLanesBringBackWhatEachBringsAlone)
{
    Stone brilliant, windowed;
    designs::round_brilliant(brilliant);
    designs::cut_through(windowed, -38, 0, 1, 0);  // below the critical angle
    designs::cut_through(windowed, 90, 0, 1, 0);
    designs::cut_through(windowed, 90, 4, 1, 0);
    designs::cut_through(windowed, 0, 0, 0, 0.3);
    const struct {
        const Stone* stone;
        double tilt, head;
        int pavilion, bounces;
    } cases[] = {
        {&brilliant, 0, 0, PAVILION_DARK, 20},
        {&brilliant, 20, 10, PAVILION_LIT, 20},
        {&windowed, 0, 0, PAVILION_DARK, 20},
        {&windowed, -35, 0, PAVILION_LIT, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tilt " << c.tilt << ", head " << c.head);
        const OpticsPlanes planes = optics_planes(*c.stone);
        FaceUp settings;
        settings.size = 37;
        settings.tilt_deg = c.tilt;
        settings.head_deg = c.head;
        settings.pavilion = c.pavilion;
        const Sky sky = face_up_sky(settings, false);
        // The whole frame as one batch: the lanes end and take rays in every order.
        const int count = settings.size * settings.size;
        std::vector<Vec3> origins(count);
        Vec3 dir;
        for (int i = 0; i < count; i++)
            eye_ray(planes, settings, i / settings.size, i % settings.size, origins[i], dir);
        std::vector<int> plane(count);
        std::vector<double> t(count);
        eye_entries(planes, dir, count, origins.data(), plane.data(), t.data());
        std::vector<RayLight> lights(count);
        trace_entered_rays_at_width(GetParam(), planes, sky, 1.54, c.bounces, count, origins.data(),
                                    dir, plane.data(), t.data(), lights.data());
        for (int i = 0; i < count; i++) {
            RayLight alone =
                trace_entered_ray(planes, sky, 1.54, c.bounces, origins[i], dir, plane[i], t[i]);
            for (const FaceUpFigure& figure : FACE_UP_FIGURES)
                ASSERT_EQ(lights[i].*figure.light, alone.*figure.light)
                    << figure.name << ", ray " << i;
            ASSERT_EQ(lights[i].escaped, alone.escaped) << i;
            ASSERT_EQ(lights[i].inside, alone.inside) << i;
            ASSERT_EQ(lights[i].segments, alone.segments) << i;
            ASSERT_EQ(lights[i].covered, alone.covered) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, PlaneSearch, ::testing::Values(SEARCH_SSE2, SEARCH_AVX2),
                         [](const ::testing::TestParamInfo<SearchWidth>& info) {
                             return info.param == SEARCH_SSE2 ? std::string("SSE2")
                                                              : std::string("AVX2");
                         });

}  // namespace
