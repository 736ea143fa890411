// The turns and mirrors of the pixel square that the stone shares: a frame
// traces one pixel of each set they carry into each other and counts it for
// all of them.
#include <algorithm>
#include <cmath>

#include "optics/optics.h"

// Each element as the matrix (xx, xy; yx, yy) it applies to x and y, in the
// order of the SquareSymmetry bits.
constexpr int SQUARE_MATRICES[SQUARE_ELEMENTS][4] = {
    {1, 0, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, -1}, {-1, 0, 0, -1},
    {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, -1, 0}, {0, -1, -1, 0},
};

// Whether plane i carried by the element is within the tolerance of a plane
// of the stone on the same side of the girdle.
static bool has_image(const OpticsPlanes& planes, const int* m, int i)
{
    double x = m[0] * planes.nx[i] + m[1] * planes.ny[i];
    double y = m[2] * planes.nx[i] + m[3] * planes.ny[i];
    for (int j = 0; j < planes.count; j++)
        if (std::fabs(planes.nx[j] - x) <= SYMMETRY_TOLERANCE &&
            std::fabs(planes.ny[j] - y) <= SYMMETRY_TOLERANCE &&
            std::fabs(planes.nz[j] - planes.nz[i]) <= SYMMETRY_TOLERANCE &&
            std::fabs(planes.d[j] - planes.d[i]) <= SYMMETRY_TOLERANCE &&
            planes.pavilion[j] == planes.pavilion[i])
            return true;
    return false;
}

// The element that applies b after a.
static int composed(int a, int b)
{
    const int* p = SQUARE_MATRICES[a];
    const int* q = SQUARE_MATRICES[b];
    const int m[4] = {q[0] * p[0] + q[1] * p[2], q[0] * p[1] + q[1] * p[3],
                      q[2] * p[0] + q[3] * p[2], q[2] * p[1] + q[3] * p[3]};
    for (int e = 0; e < SQUARE_ELEMENTS; e++)
        if (std::equal(m, m + 4, SQUARE_MATRICES[e]))
            return e;
    return 0;  // the eight are closed under composition
}

// Whether the elements in bits form a group, so that the orbits they make
// part the pixels.
static bool closed(int bits)
{
    for (int a = 0; a < SQUARE_ELEMENTS; a++)
        for (int b = 0; b < SQUARE_ELEMENTS; b++)
            if ((bits >> a & 1) && (bits >> b & 1) && !(bits >> composed(a, b) & 1))
                return false;
    return true;
}

int square_symmetries(const OpticsPlanes& planes)
{
    int bits = SQUARE_IDENTITY;
    for (int e = 1; e < SQUARE_ELEMENTS; e++) {
        bool kept = true;
        for (int i = 0; i < planes.count && kept; i++)
            kept = has_image(planes, SQUARE_MATRICES[e], i);
        if (kept)
            bits |= 1 << e;
    }
    // Within the tolerance two kept elements may compose to one just outside
    // it; then only the mirror in x, which is its own group with the identity.
    return closed(bits) ? bits : bits & (SQUARE_IDENTITY | MIRROR_X);
}

int frame_symmetries(const OpticsPlanes& planes, const FaceUp& settings, bool random_sky)
{
    if (random_sky)
        return SQUARE_IDENTITY;  // the sources are scattered at random
    // Only the mirror in x commutes with the tilt about x.
    if (settings.tilt_deg != 0)
        return planes.symmetries & (SQUARE_IDENTITY | MIRROR_X);
    return planes.symmetries;
}

// Pixel (row, column) as odd or even whole numbers u, v on the square's axes:
// x = u, y = v in half pixels from the centre.
static int pixel_u(int size, int column)
{
    return 2 * column + 1 - size;
}
static int pixel_v(int size, int row)
{
    return size - 1 - 2 * row;
}

// The linear index (row by row) of the pixel the element carries (row, column) to.
static int carried(int element, int size, int row, int column)
{
    const int* m = SQUARE_MATRICES[element];
    int u = pixel_u(size, column), v = pixel_v(size, row);
    int u2 = m[0] * u + m[1] * v, v2 = m[2] * u + m[3] * v;
    return (size - 1 - v2) / 2 * size + (u2 + size - 1) / 2;
}

int pixel_weight(int symmetries, int size, int row, int column)
{
    if (symmetries == (SQUARE_IDENTITY | MIRROR_X))  // a tilted frame's: one pair a row
        return 2 * column + 1 < size ? 2 : 2 * column + 1 == size ? 1 : 0;
    int self = row * size + column, images[SQUARE_ELEMENTS], count = 0;
    for (int e = 0; e < SQUARE_ELEMENTS; e++) {
        if (!(symmetries >> e & 1))
            continue;
        int image = carried(e, size, row, column);
        if (image < self)
            return 0;
        if (std::find(images, images + count, image) == images + count)
            images[count++] = image;
    }
    return count;
}

int pixel_traced_for(int symmetries, int size, int row, int column)
{
    int least = row * size + column;
    for (int e = 1; e < SQUARE_ELEMENTS; e++)
        if (symmetries >> e & 1)
            least = std::min(least, carried(e, size, row, column));
    return least;
}
