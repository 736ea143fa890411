// Stones cut from any bytes, through the engine's cut as a cutter's tiers
// would be, fed to everything that draws or evaluates a whole stone: the
// mesh, the face-up figures, the face-up picture and the sheet. Each must
// refuse the stone (an open one) or give a sound result: a closed mesh
// holding the stone's volume, finite figures within their bounds, a picture
// of the size asked for, and a sheet. Open or closed, each polygon must be
// the face its plane cuts from all the planes.
//
// The bytes: symmetry, flags (1 mirror, 2 a sheet too: it is slow), R.I.,
// picture size, then 6 bytes per tier: angle, index and depth, 2 bytes each.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/files.h"
#include "fuzz/fuzz_checks.h"
#include "listing/listing.h"
#include "optics/optics.h"
#include "sheets/sheets.h"

constexpr int MAX_TIERS = 12;
constexpr int MIN_PICTURE = 8, MAX_PICTURE = 40;  // small: the fuzzer wants many stones a second
constexpr double FIGURE_SLACK = 1e-6;             // per cent

static double unit(const uint8_t* two)
{
    return (two[0] << 8 | two[1]) / 65535.0;
}

// The stone the bytes describe, cut tier by tier; false when too few bytes.
static bool cut_stone(const uint8_t* data, size_t size, Stone& stone, int& picture, bool& sheet)
{
    if (size < 4)
        return false;
    stone.hooks.show_message = [](const char*) {};
    stone.symmetry = int16_t(1 + data[0] % 8);
    stone.mirror = int16_t(data[1] & 1);
    sheet = data[1] & 2;
    stone.refractive_index = 1.2 + data[2] / 255.0 * 2;
    picture = MIN_PICTURE + data[3] % (MAX_PICTURE - MIN_PICTURE + 1);
    for (size_t at = 4, tiers = 0; at + 6 <= size && tiers < MAX_TIERS; at += 6, tiers++) {
        const double theta = (unit(data + at) * 180 - 90) * M_PI / 180;
        const double phi = unit(data + at + 2) * 2 * M_PI;
        const double d = unit(data + at + 4) * 3.2 - 1.6;
        cut_tier(stone, phi, theta, d, nullptr);
    }
    return true;
}

// Closed, with the volume the engine gives the stone: the faces cut afresh
// differ from the rings by what the cutting's merges moved, and joining moves
// a corner by less than the merge distance, which changes the volume by less
// than that distance times the surface.
static void check_mesh(const Stone& stone)
{
    const Mesh mesh = build_mesh(stone);
    if (!mesh_is_closed(mesh))
        return;  // refused: "Mesh is not closed"
    double volume = 0, area = 0;
    for (const MeshTriangle& t : mesh.triangles) {
        const Vec3 &a = mesh.vertices[t.v[0]], &b = mesh.vertices[t.v[1]],
                   &c = mesh.vertices[t.v[2]];
        const Vec3 ab = {b.x - a.x, b.y - a.y, b.z - a.z}, ac = {c.x - a.x, c.y - a.y, c.z - a.z};
        const Vec3 n = {ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z,
                        ab.x * ac.y - ab.y * ac.x};
        volume += (a.x * n.x + a.y * n.y + a.z * n.z) / 6;
        area += std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) / 2;
    }
    require(std::isfinite(volume) && volume > 0);
    require(std::fabs(volume - stone_volume(stone)) <= stone.merge_distance * area + 1e-9);
}

static bool per_cent(double figure)
{
    return std::isfinite(figure) && figure >= -FIGURE_SLACK && figure <= 100 + FIGURE_SLACK;
}

// Light returned, and the weight into the head, out of each covered pixel's
// one; the contrast bands add up to all of it.
static void check_figures(const OpticsPlanes& planes, FaceUp settings)
{
    FaceUpFigures f;
    require(face_up_figures(planes, settings, f) == 1);
    require(f.covered >= 0 && f.covered <= settings.size * settings.size);
    require(per_cent(f.iso) && per_cent(f.cos) && per_cent(f.windowing) && per_cent(f.head_shadow));
    require(f.cos <= f.iso + FIGURE_SLACK);  // cos weighs each lit direction by at most 1
    require(per_cent(f.iso + f.head_shadow));
    // The contrast bands share out each covered pixel's whole weight.
    require(per_cent(f.red) && per_cent(f.green) && per_cent(f.blue) && per_cent(f.leak));
    const double bands = f.red + f.green + f.blue + f.leak;
    require(f.covered == 0 ? bands == 0 : std::fabs(bands - 100) <= 1e-6);
}

static void check_picture(const OpticsPlanes& planes, FaceUp settings, SheetPicture& picture)
{
    require(render_face_up(planes, settings, picture.rgb) == 1);
    require(picture.rgb.size() == size_t(settings.size) * settings.size * 3);
    picture.size = settings.size;
}

static void check_sheet(const Stone& stone, const SheetPicture& picture)
{
    static const bool font = sheet_font_found();
    if (!font)
        return;
    SheetOptions options;
    options.title = "fuzzed";
    options.paper = find_paper("a4");
    options.width_mm = 6.5;
    options.sg = 3.52;
    options.face_up = picture;
    std::string bytes;
    require(render_sheet(stone, options, SHEET_SVG, bytes) == SHEET_DONE && !bytes.empty());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Stone stone;
    int picture_size = 0;
    bool sheet = false;
    if (!cut_stone(data, size, stone, picture_size, sheet))
        return 0;
    check_sound(stone);
    check_outlines_hold(stone);
    SheetPicture picture;
    // An open stone is refused by the mesh and the optics alike; the sheet takes any.
    if (stone_is_closed(stone)) {
        check_mesh(stone);
        const OpticsPlanes planes = optics_planes(stone);
        FaceUp settings;
        settings.refractive_index = stone.refractive_index;
        settings.size = picture_size;
        settings.threads = 1;
        check_figures(planes, settings);
        check_picture(planes, settings, picture);
    }
    if (sheet)
        check_sheet(stone, picture);
    return 0;
}
