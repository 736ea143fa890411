// The stone's planes laid out for the inner loop, and the searches over them.
#include <cmath>
#include <limits>

#include "optics/optics.h"

OpticsPlanes optics_planes(const Stone& stone)
{
    OpticsPlanes planes;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (f->tier < 0 || !f->ring)
            continue;
        double r = std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c);
        planes.nx.push_back(f->a / r);
        planes.ny.push_back(f->b / r);
        planes.nz.push_back(f->c / r);
        planes.d.push_back(1 / r);
        planes.pavilion.push_back(f->c < PAVILION_C);
        const Vertex* v = f->ring;
        do {
            planes.reach = std::max(planes.reach, std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z));
            v = v->next;
        } while (v != f->ring);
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
    return planes;
}

// The searches, LANES planes at a time in float, written with the compilers'
// vector types so that each instruction set gets whole-register code: 8 lanes
// where the processor has AVX2, 4 with the SSE2 every x86-64 has.
template <int LANES> struct Simd;
#define SIMD_TYPES(LANES)                                                                     \
    template <> struct Simd<LANES> {                                                          \
        typedef float Lanes __attribute__((vector_size(LANES * sizeof(float))));              \
        typedef int32_t Mask __attribute__((vector_size(LANES * sizeof(int32_t))));           \
        /* the arrays as blocks: std::vector aligns only to a float */                        \
        typedef float Block __attribute__((vector_size(LANES * sizeof(float)), aligned(4), may_alias)); \
    };
SIMD_TYPES(4)
SIMD_TYPES(8)

// Along p + t dir, plane i lies at t = ahead / facing. Inside, the ray leaves
// through the nearest plane it faces (facing > 0); from outside it enters
// through the farthest plane it faces from outside (facing < 0) when that
// comes before the nearest it leaves by. The fractions are compared by cross
// multiplication, with no division in the loop.
template <int LANES, bool FROM_OUTSIDE>
__attribute__((always_inline)) static inline int search_planes(const OpticsPlanes& planes,
                                                               const double p[3], const double dir[3],
                                                               int skip)
{
    typedef typename Simd<LANES>::Lanes Lanes;
    typedef typename Simd<LANES>::Mask Mask;
    typedef typename Simd<LANES>::Block Block;
    const float px = static_cast<float>(p[0]), py = static_cast<float>(p[1]), pz = static_cast<float>(p[2]);
    const float dx = static_cast<float>(dir[0]), dy = static_cast<float>(dir[1]), dz = static_cast<float>(dir[2]);
    // Nearest exit so far as ahead / facing (1 / 0: none), farthest entry likewise.
    Lanes exit_ahead = 1 + Lanes{}, exit_facing = Lanes{};
    Lanes entry_ahead = -1 + Lanes{}, entry_facing = Lanes{};
    Mask best = -1 - Mask{}, index, outside = Mask{};
    for (int k = 0; k < LANES; k++)
        index[k] = k;
    const int padded = static_cast<int>(planes.fd.size());
    for (int i = 0; i < padded; i += LANES) {
        Lanes x = *reinterpret_cast<const Block*>(&planes.fx[i]);
        Lanes y = *reinterpret_cast<const Block*>(&planes.fy[i]);
        Lanes z = *reinterpret_cast<const Block*>(&planes.fz[i]);
        Lanes facing = x * dx + y * dy + z * dz;
        Lanes ahead = *reinterpret_cast<const Block*>(&planes.fd[i]) - (x * px + y * py + z * pz);
        Mask nearer = (facing > 0) & (ahead * exit_facing < exit_ahead * facing);
        if constexpr (FROM_OUTSIDE) {
            // t = ahead / facing with facing < 0: farther when -ahead / -facing is larger.
            Mask farther = (facing < 0) & (ahead * entry_facing < entry_ahead * facing);
            entry_ahead = (Lanes)(((Mask)-ahead & farther) | ((Mask)entry_ahead & ~farther));
            entry_facing = (Lanes)(((Mask)-facing & farther) | ((Mask)entry_facing & ~farther));
            best = (index & farther) | (best & ~farther);
            outside |= (facing == 0) & (ahead < 0);
        } else {
            nearer &= index != skip;
            best = (index & nearer) | (best & ~nearer);
        }
        exit_ahead = (Lanes)(((Mask)ahead & nearer) | ((Mask)exit_ahead & ~nearer));
        exit_facing = (Lanes)(((Mask)facing & nearer) | ((Mask)exit_facing & ~nearer));
        index += LANES;
    }
    // The lanes' results, compared as fractions too; ties go to the lower
    // plane, so that the order of the lanes does not matter.
    float enter_ahead = -1, enter_facing = 0, leave_ahead = 1, leave_facing = 0;
    int found = -1;
    for (int k = 0; k < LANES; k++) {
        float ahead = exit_ahead[k], facing = exit_facing[k];
        if (FROM_OUTSIDE) {
            if (outside[k])
                return -1;
            if (ahead * leave_facing < leave_ahead * facing) {
                leave_ahead = ahead;
                leave_facing = facing;
            }
            ahead = entry_ahead[k];
            facing = entry_facing[k];
            float farther = ahead * enter_facing - enter_ahead * facing;
            if (best[k] >= 0 && (farther > 0 || (farther == 0 && best[k] < found))) {
                enter_ahead = ahead;
                enter_facing = facing;
                found = best[k];
            }
        } else {
            float nearer = leave_ahead * facing - ahead * leave_facing;
            if (best[k] >= 0 && (nearer > 0 || (nearer == 0 && best[k] < found))) {
                leave_ahead = ahead;
                leave_facing = facing;
                found = best[k];
            }
        }
    }
    // From outside: the entry must come before the exit, t_enter <= t_leave.
    return !FROM_OUTSIDE || enter_ahead * leave_facing <= leave_ahead * enter_facing ? found : -1;
}

static_assert(PLANE_BLOCK % 8 == 0, "the padding serves both widths");

template <bool FROM_OUTSIDE>
static int search_4(const OpticsPlanes& planes, const double p[3], const double dir[3], int skip)
{
    return search_planes<4, FROM_OUTSIDE>(planes, p, dir, skip);
}

#if defined(__x86_64__)
template <bool FROM_OUTSIDE>
__attribute__((target("avx2,fma"))) static int search_8(const OpticsPlanes& planes, const double p[3],
                                                        const double dir[3], int skip)
{
    return search_planes<8, FROM_OUTSIDE>(planes, p, dir, skip);
}
static const bool has_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif

template <bool FROM_OUTSIDE>
static int search(const OpticsPlanes& planes, const double p[3], const double dir[3], int skip)
{
#if defined(__x86_64__)
    if (has_avx2)
        return search_8<FROM_OUTSIDE>(planes, p, dir, skip);
#endif
    return search_4<FROM_OUTSIDE>(planes, p, dir, skip);
}

int exit_plane(const OpticsPlanes& planes, const double p[3], const double dir[3], int skip)
{
    return search<false>(planes, p, dir, skip);
}

int entry_plane(const OpticsPlanes& planes, const double p[3], const double dir[3], double& t)
{
    int found = search<true>(planes, p, dir, -1);
    if (found >= 0) {
        double facing = planes.nx[found] * dir[0] + planes.ny[found] * dir[1] + planes.nz[found] * dir[2];
        t = (planes.d[found] - (planes.nx[found] * p[0] + planes.ny[found] * p[1] + planes.nz[found] * p[2])) / facing;
    }
    return found;
}
