// The stone's share of the pixel square's symmetries, found from its planes,
// and the frames that trace one pixel for each set of images.
#include <gtest/gtest.h>

#include "optics/optics.h"
#include "tests/optics/examples.h"
#include "tests/support/designs.h"

namespace {

const int ALL = 255, MIRRORS_XY = SQUARE_IDENTITY | MIRROR_X | MIRROR_Y | HALF_TURN;

// The brilliant stretched along y: an oval with its two mirrors.
void oval(Stone& stone)
{
    Stone round;
    designs::round_brilliant(round);
    for (const Facet* f = round.first; f; f = f->next)
        designs::add_plane(stone, f->a, f->b / 1.3, f->c);
}

// The brilliant with one facet of its crown moved out by 1e-6.
void one_facet_moved(Stone& stone)
{
    Stone round;
    designs::round_brilliant(round);
    int k = 0;
    for (const Facet* f = round.first; f; f = f->next, k++) {
        double s = k == 60 ? 1 / (1 + 1e-6) : 1;
        designs::add_plane(stone, f->a * s, f->b * s, f->c * s);
    }
}

// The brilliant with a cut across its crown on the +y side: a mirror in x only.
void one_mirror(Stone& stone)
{
    designs::round_brilliant(stone);
    designs::add_plane(stone, 0, 1.5, 2);
}

void step_cut(Stone& stone)
{
    read_example(stone, "square-step.txt");
}

TEST(OpticsSymmetry, FoundFromThePlanes)
{
    const struct {
        const char* design;
        void (*build)(Stone&);
        int symmetries;
    } cases[] = {
        {"brilliant", designs::round_brilliant, ALL},
        {"step cut", step_cut, ALL},
        {"oval", oval, MIRRORS_XY},
        {"one mirror", one_mirror, SQUARE_IDENTITY | MIRROR_X},
        {"one facet moved by 1e-6", one_facet_moved, SQUARE_IDENTITY},
    };
    for (const auto& c : cases) {
        Stone stone;
        c.build(stone);
        EXPECT_EQ(optics_planes(stone).symmetries, c.symmetries) << c.design;
    }
}

TEST(OpticsSymmetry, EachPixelIsTracedOnceForItsImages)
{
    const struct {
        int symmetries, size;
    } cases[] = {{ALL, 7},
                 {ALL, 8},
                 {MIRRORS_XY, 7},
                 {SQUARE_IDENTITY | MIRROR_X, 6},
                 {SQUARE_IDENTITY | MIRROR_X, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.symmetries << ", " << c.size);
        std::vector<int> stood_for(c.size * c.size, 0);
        int weights = 0;
        for (int row = 0; row < c.size; row++)
            for (int column = 0; column < c.size; column++) {
                int traced = pixel_traced_for(c.symmetries, c.size, row, column);
                int weight = pixel_weight(c.symmetries, c.size, row, column);
                EXPECT_EQ(weight > 0, traced == row * c.size + column);
                stood_for[traced]++;
                weights += weight;
            }
        EXPECT_EQ(weights, c.size * c.size);
        for (int i = 0; i < c.size * c.size; i++)
            EXPECT_EQ(stood_for[i], pixel_weight(c.symmetries, c.size, i / c.size, i % c.size));
    }
}

TEST(OpticsSymmetry, TheRenderIsThePictureOfTheFullTrace)
{
    Stone stone;
    designs::round_brilliant(stone);
    OpticsPlanes planes = optics_planes(stone);
    ASSERT_EQ(planes.symmetries, ALL);
    OpticsPlanes full = planes;
    full.symmetries = SQUARE_IDENTITY;
    for (double tilt : {0.0, 10.0}) {
        FaceUp settings;
        settings.size = 64;
        settings.tilt_deg = tilt;
        settings.light = LIGHT_ASET;
        std::vector<uint8_t> fast, plain;
        ASSERT_EQ(render_face_up(planes, settings, fast), 1);
        ASSERT_EQ(render_face_up(full, settings, plain), 1);
        EXPECT_EQ(fast, plain) << tilt;
    }
}

}  // namespace
