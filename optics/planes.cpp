// The stone's planes laid out for the inner loop, and the searches over them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "optics/optics.h"

OpticsPlanes optics_planes(const Stone& stone)
{
    OpticsPlanes planes;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (f->tier < 0 || !has_polygon(*f))
            continue;
        double r = std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c);
        planes.nx.push_back(f->a / r);
        planes.ny.push_back(f->b / r);
        planes.nz.push_back(f->c / r);
        planes.d.push_back(1 / r);
        planes.pavilion.push_back(is_pavilion(*f, GIRDLE_INCLUSIVE));  // as the extents say
        for (const Vec3& v : corners(*f))
            planes.reach = std::max(planes.reach, std::sqrt(dot(v, v)));
    }
    planes.count = static_cast<int>(planes.d.size());
    int padded = (planes.count + PLANE_BLOCK - 1) / PLANE_BLOCK * PLANE_BLOCK;
    // A padding plane has no normal: no ray ever faces it.
    planes.fx.assign(padded, 0);
    planes.fy.assign(padded, 0);
    planes.fz.assign(padded, 0);
    planes.fd.assign(padded, 1);
    for (int i = 0; i < planes.count; i++) {
        planes.fx[i] = static_cast<float>(planes.nx[i]);
        planes.fy[i] = static_cast<float>(planes.ny[i]);
        planes.fz[i] = static_cast<float>(planes.nz[i]);
        planes.fd[i] = static_cast<float>(planes.d[i]);
    }
    planes.symmetries = square_symmetries(planes);
    return planes;
}

// The searches, LANES planes at a time in float, written with the compilers'
// vector types so that each instruction set gets whole-register code: 8 lanes
// where the processor has AVX2, 4 with the SSE2 every x86-64 has.
template <int LANES> struct Simd;
#define SIMD_TYPES(LANES)                                                                          \
    template <> struct Simd<LANES> {                                                               \
        typedef float Lanes __attribute__((vector_size(LANES * sizeof(float))));                   \
        typedef int32_t Mask __attribute__((vector_size(LANES * sizeof(int32_t))));                \
        /* the arrays as blocks: std::vector aligns only to a float */                             \
        typedef float Block                                                                        \
            __attribute__((vector_size(LANES * sizeof(float)), aligned(4), may_alias));            \
    };
SIMD_TYPES(4)
SIMD_TYPES(8)

// Along p + t dir, plane i lies at t = ahead / facing. Inside, the ray leaves
// through the nearest plane it faces (facing > 0); from outside it enters
// through the farthest plane it faces from outside (facing < 0) when that
// comes before the nearest it leaves by. Only the comparison and the blend
// wait for the block before; the divisions overlap.
template <int LANES, bool FROM_OUTSIDE>
__attribute__((always_inline)) static inline int
search_planes(const OpticsPlanes& planes, const Vec3& p, const Vec3& dir, int skip)
{
    typedef typename Simd<LANES>::Lanes Lanes;
    typedef typename Simd<LANES>::Mask Mask;
    typedef typename Simd<LANES>::Block Block;
    const float px = static_cast<float>(p.x), py = static_cast<float>(p.y),
                pz = static_cast<float>(p.z);
    const float dx = static_cast<float>(dir.x), dy = static_cast<float>(dir.y),
                dz = static_cast<float>(dir.z);
    const float infinity = std::numeric_limits<float>::infinity();
    Lanes leave = infinity + Lanes{}, enter = -infinity + Lanes{};
    Mask exit_best = -1 - Mask{}, entry_best = -1 - Mask{}, outside = Mask{}, index;
    for (int k = 0; k < LANES; k++)
        index[k] = k;
    const int padded = static_cast<int>(planes.fd.size());
    for (int i = 0; i < padded; i += LANES) {
        Lanes x = *reinterpret_cast<const Block*>(&planes.fx[i]);
        Lanes y = *reinterpret_cast<const Block*>(&planes.fy[i]);
        Lanes z = *reinterpret_cast<const Block*>(&planes.fz[i]);
        Lanes facing = x * dx + y * dy + z * dz;
        Lanes ahead = *reinterpret_cast<const Block*>(&planes.fd[i]) - (x * px + y * py + z * pz);
        Lanes t = ahead / facing;
        Mask nearer = (facing > 0) & (t < leave);
        if constexpr (FROM_OUTSIDE) {
            Mask farther = (facing < 0) & (t > enter);
            enter = (Lanes)(((Mask)t & farther) | ((Mask)enter & ~farther));
            entry_best = (index & farther) | (entry_best & ~farther);
            outside |= (facing == 0) & (ahead < 0);
        } else {
            nearer &= index != skip;
        }
        leave = (Lanes)(((Mask)t & nearer) | ((Mask)leave & ~nearer));
        exit_best = (index & nearer) | (exit_best & ~nearer);
        index += LANES;
    }
    // The lanes' results, halving the lanes at each step with no branch; ties
    // go to the lower plane, so that the order of the lanes does not matter.
    // (A macro: the shuffles take their lanes as constants.)
#define FOLD_LANES(...)                                                                            \
    {                                                                                              \
        Lanes other = __builtin_shufflevector(leave, leave, __VA_ARGS__);                          \
        Mask other_best = __builtin_shufflevector(exit_best, exit_best, __VA_ARGS__);              \
        Mask take = (other < leave) | ((other == leave) & (other_best < exit_best));               \
        leave = (Lanes)(((Mask)other & take) | ((Mask)leave & ~take));                             \
        exit_best = (other_best & take) | (exit_best & ~take);                                     \
        if constexpr (FROM_OUTSIDE) {                                                              \
            other = __builtin_shufflevector(enter, enter, __VA_ARGS__);                            \
            other_best = __builtin_shufflevector(entry_best, entry_best, __VA_ARGS__);             \
            take = (other > enter) | ((other == enter) & (other_best < entry_best));               \
            enter = (Lanes)(((Mask)other & take) | ((Mask)enter & ~take));                         \
            entry_best = (other_best & take) | (entry_best & ~take);                               \
            outside |= __builtin_shufflevector(outside, outside, __VA_ARGS__);                     \
        }                                                                                          \
    }
    if constexpr (LANES == 8) {
        FOLD_LANES(4, 5, 6, 7, 0, 1, 2, 3)
        FOLD_LANES(2, 3, 0, 1, 6, 7, 4, 5)
        FOLD_LANES(1, 0, 3, 2, 5, 4, 7, 6)
    } else {
        FOLD_LANES(2, 3, 0, 1)
        FOLD_LANES(1, 0, 3, 2)
    }
#undef FOLD_LANES
    if constexpr (FROM_OUTSIDE)
        return !outside[0] && enter[0] <= leave[0] ? entry_best[0] : -1;
    return exit_best[0];
}

static_assert(PLANE_BLOCK % 8 == 0, "the padding serves both widths");

template <bool FROM_OUTSIDE>
static int search_4(const OpticsPlanes& planes, const Vec3& p, const Vec3& dir, int skip)
{
    return search_planes<4, FROM_OUTSIDE>(planes, p, dir, skip);
}

#if defined(__x86_64__)
template <bool FROM_OUTSIDE>
__attribute__((target("avx2,fma"))) static int search_8(const OpticsPlanes& planes, const Vec3& p,
                                                        const Vec3& dir, int skip)
{
    return search_planes<8, FROM_OUTSIDE>(planes, p, dir, skip);
}
static bool processor_has_avx2()
{
    __builtin_cpu_init();  // static initialisers may run before the compiler's own
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
static const bool has_avx2 = processor_has_avx2();
#endif

bool search_width_available(SearchWidth width)
{
#if defined(__x86_64__)
    return width == SEARCH_SSE2 || (width == SEARCH_AVX2 && has_avx2);
#else
    return width == SEARCH_SSE2;
#endif
}

template <bool FROM_OUTSIDE>
static inline int search([[maybe_unused]] SearchWidth width, const OpticsPlanes& planes,
                         const Vec3& p, const Vec3& dir, int skip)
{
#if defined(__x86_64__)
    if (width == SEARCH_AVX2 && has_avx2)
        return search_8<FROM_OUTSIDE>(planes, p, dir, skip);
#endif
    return search_4<FROM_OUTSIDE>(planes, p, dir, skip);
}

int exit_plane_at_width(SearchWidth width, const OpticsPlanes& planes, const Vec3& p,
                        const Vec3& dir, int skip)
{
    return search<false>(width, planes, p, dir, skip);
}

int entry_plane_at_width(SearchWidth width, const OpticsPlanes& planes, const Vec3& p,
                         const Vec3& dir, double& t)
{
    int found = search<true>(width, planes, p, dir, -1);
    if (found >= 0)
        t = plane_distance(planes, found, p, dir);
    return found;
}

int exit_plane(const OpticsPlanes& planes, const Vec3& p, const Vec3& dir, int skip)
{
    return exit_plane_at_width(SEARCH_AVX2, planes, p, dir, skip);
}

int entry_plane(const OpticsPlanes& planes, const Vec3& p, const Vec3& dir, double& t)
{
    return entry_plane_at_width(SEARCH_AVX2, planes, p, dir, t);
}

// The nearest plane each of LANES rays faces, one ray to a lane and plane
// after plane, with the search's float arithmetic per lane; ties go to the
// lower plane, as there. Even and odd planes keep their own nearest, so that
// a plane's comparison waits only for the plane two before. A lane past
// count has no direction and faces nothing.
template <int LANES>
__attribute__((always_inline)) static inline void
ray_lanes_exit(const OpticsPlanes& planes, int count, const Vec3* p, const Vec3* dir,
               const int* skip, int* next)
{
    typedef typename Simd<LANES>::Lanes Lanes;
    typedef typename Simd<LANES>::Mask Mask;
    Lanes px{}, py{}, pz{}, dx{}, dy{}, dz{};
    Mask skipped{};
    for (int k = 0; k < count; k++) {
        px[k] = static_cast<float>(p[k].x);
        py[k] = static_cast<float>(p[k].y);
        pz[k] = static_cast<float>(p[k].z);
        dx[k] = static_cast<float>(dir[k].x);
        dy[k] = static_cast<float>(dir[k].y);
        dz[k] = static_cast<float>(dir[k].z);
        skipped[k] = skip[k];
    }
    const float infinity = std::numeric_limits<float>::infinity();
    Lanes leave[2] = {infinity + Lanes{}, infinity + Lanes{}};
    Mask best[2] = {-1 - Mask{}, -1 - Mask{}};
    auto step = [&](int i, int parity) __attribute__((always_inline))
    {
        const float x = planes.fx[i], y = planes.fy[i], z = planes.fz[i];
        Lanes facing = x * dx + y * dy + z * dz;
        Lanes ahead = planes.fd[i] - (x * px + y * py + z * pz);
        Lanes t = ahead / facing;
        Mask nearer = (facing > 0) & (t < leave[parity]) & (skipped != i);
        leave[parity] = (Lanes)(((Mask)t & nearer) | ((Mask)leave[parity] & ~nearer));
        best[parity] = (i & nearer) | (best[parity] & ~nearer);
    };
    int i = 0;
    for (; i + 1 < planes.count; i += 2) {
        step(i, 0);
        step(i + 1, 1);
    }
    if (i < planes.count)
        step(i, 0);
    Mask take = (leave[1] < leave[0]) | ((leave[1] == leave[0]) & (best[1] < best[0]));
    Mask found = (best[1] & take) | (best[0] & ~take);
    for (int k = 0; k < count; k++)
        next[k] = found[k];
}

static void ray_lanes_exit_4(const OpticsPlanes& planes, int count, const Vec3* p, const Vec3* dir,
                             const int* skip, int* next)
{
    for (int first = 0; first < count; first += 4)
        ray_lanes_exit<4>(planes, std::min(4, count - first), p + first, dir + first, skip + first,
                          next + first);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) static void ray_lanes_exit_8(const OpticsPlanes& planes, int count,
                                                             const Vec3* p, const Vec3* dir,
                                                             const int* skip, int* next)
{
    ray_lanes_exit<8>(planes, count, p, dir, skip, next);
}
#endif

void exit_planes_at_width([[maybe_unused]] SearchWidth width, const OpticsPlanes& planes, int count,
                          const Vec3* p, const Vec3* dir, const int* skip, int* next)
{
#if defined(__x86_64__)
    if (width == SEARCH_AVX2 && has_avx2)
        return ray_lanes_exit_8(planes, count, p, dir, skip, next);
#endif
    ray_lanes_exit_4(planes, count, p, dir, skip, next);
}

void exit_planes(const OpticsPlanes& planes, int count, const Vec3* p, const Vec3* dir,
                 const int* skip, int* next)
{
    exit_planes_at_width(SEARCH_AVX2, planes, count, p, dir, skip, next);
}

bool passes_by(const OpticsPlanes& planes, const Vec3& p, const Vec3& dir)
{
    double along = dot(p, dir);
    return dot(p, p) - along * along > planes.reach * planes.reach;
}

#if defined(__x86_64__)
// Eye rays are parallel, so the planes' facing is the same for all of them:
// worked out once, as the search does, it decides which comparison a plane
// takes part in, and the lanes hold eight rays in place of eight planes. Plane
// by plane in order, with the same arithmetic and the same strict comparisons
// per lane, each ray finds what the search finds.
__attribute__((target("avx2,fma"))) static void eye_entries_8(const OpticsPlanes& planes,
                                                              const Vec3& dir, int count,
                                                              const Vec3* origins, int* found)
{
    typedef Simd<8>::Lanes Lanes;
    typedef Simd<8>::Mask Mask;
    typedef Simd<8>::Block Block;
    const float dx = static_cast<float>(dir.x), dy = static_cast<float>(dir.y),
                dz = static_cast<float>(dir.z);
    std::vector<float> facing(planes.fd.size());
    for (size_t i = 0; i < facing.size(); i += 8) {
        Lanes x = *reinterpret_cast<const Block*>(&planes.fx[i]);
        Lanes y = *reinterpret_cast<const Block*>(&planes.fy[i]);
        Lanes z = *reinterpret_cast<const Block*>(&planes.fz[i]);
        *reinterpret_cast<Block*>(&facing[i]) = x * dx + y * dy + z * dz;
    }
    const float infinity = std::numeric_limits<float>::infinity();
    for (int first = 0; first < count; first += 8) {
        bool all_pass_by = true;
        for (int k = first; k < std::min(first + 8, count); k++)
            all_pass_by = all_pass_by && passes_by(planes, origins[k], dir);
        if (all_pass_by) {
            std::fill(found + first, found + std::min(first + 8, count), -1);
            continue;
        }
        Lanes px, py, pz;
        for (int k = 0; k < 8; k++) {
            const Vec3& o = origins[std::min(first + k, count - 1)];
            px[k] = static_cast<float>(o.x);
            py[k] = static_cast<float>(o.y);
            pz[k] = static_cast<float>(o.z);
        }
        Lanes leave = infinity + Lanes{}, enter = -infinity + Lanes{};
        Mask entry_best = -1 - Mask{}, outside = Mask{};
        for (int i = 0; i < planes.count; i++) {
            const float x = planes.fx[i], y = planes.fy[i], z = planes.fz[i], f = facing[i];
            Lanes ahead = planes.fd[i] - (x * px + y * py + z * pz);
            if (f > 0) {
                Lanes t = ahead / f;
                Mask nearer = t < leave;
                leave = (Lanes)(((Mask)t & nearer) | ((Mask)leave & ~nearer));
            } else if (f < 0) {
                Lanes t = ahead / f;
                Mask farther = t > enter;
                enter = (Lanes)(((Mask)t & farther) | ((Mask)enter & ~farther));
                entry_best = (i & farther) | (entry_best & ~farther);
            } else {
                outside |= ahead < 0;
            }
        }
        for (int k = 0; k < 8 && first + k < count; k++)
            found[first + k] = !outside[k] && enter[k] <= leave[k] ? entry_best[k] : -1;
    }
}
#endif

void eye_entries(const OpticsPlanes& planes, const Vec3& dir, int count, const Vec3* origins,
                 int* found, double* t)
{
#if defined(__x86_64__)
    if (has_avx2)
        eye_entries_8(planes, dir, count, origins, found);
    else
#endif
        for (int k = 0; k < count; k++)
            found[k] = search<true>(SEARCH_SSE2, planes, origins[k], dir, -1);
    for (int k = 0; k < count; k++) {
        if (found[k] >= 0 && passes_by(planes, origins[k], dir))
            found[k] = -1;
        if (found[k] >= 0)
            t[k] = plane_distance(planes, found[k], origins[k], dir);
    }
}
