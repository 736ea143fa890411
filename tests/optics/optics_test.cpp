// Face-up optics against closed forms: critical angles, normal incidence,
// the paths of a vertical ray through an eight-main pavilion, energy, symmetry.
#include <gtest/gtest.h>

#include <cmath>

#include "optics/optics.h"
#include "tests/support/designs.h"

namespace {

using designs::radians;

double degrees(double r)
{
    return r * 180 / M_PI;
}

// Appends a facet and clips it into the stone.
void add_plane(Stone& stone, double a, double b, double c)
{
    append_facet(stone, a, b, c, nullptr);
    // The count is read after the append, so 1 means this plane is the stone's first. That one
    // starts the body through cube_section; each later plane cuts the body already there through
    // add_facet.
    if (stone.facet_count == 1)
        cube_section(stone, stone.last, false);
    else
        add_facet(stone, stone.last);
}

// Eight pavilion mains at angle p reaching the girdle at radius 1, a girdle
// 0.3 high and a table over all of it.
void eight_main_pavilion(Stone& stone, double p)
{
    // The mains pass through radius 1 at height 0, so on the axis they meet at depth tan p: 1 for
    // p = 45, about 0.87 for p = 41. The angle's sign puts a cut on the pavilion side; the girdle
    // walls stand at 90 and the table lies at 0.
    designs::cut_through(stone, -p, 0, 1, 0);
    designs::cut_through(stone, 90, 0, 1, 0);
    designs::cut_through(stone, 90, 4, 1, 0);
    designs::cut_through(stone, 0, 0, 0, 0.3);
}

// The stone turned by angle about z, mirrored in x first when asked.
void copy_turned(const Stone& from, Stone& to, double angle, bool mirror)
{
    // The mirror comes first, then the turn, and facets are added in the order of the source's
    // list. Only a and b change, and a turn keeps their length, so each plane keeps its slope and
    // its distance from the axis. At angle 0 the cosine is 1 and the sine 0, so a mirrored copy
    // has the same coefficients with just the sign of a changed.
    double c = std::cos(angle), s = std::sin(angle);
    for (const Facet* f = from.first; f; f = f->next) {
        double a = mirror ? -f->a : f->a;
        add_plane(to, a * c - f->b * s, a * s + f->b * c, f->c);
    }
}

const Sky NO_HEAD;  // iso sky, no head, no tilt, the pavilion dark

Sky sky_of(double tilt, int pavilion, double head = 0)
{
    // Whatever isn't set here keeps its FaceUp default.
    FaceUp settings;
    settings.tilt_deg = tilt;
    settings.pavilion = pavilion;
    settings.head_deg = head;
    return face_up_sky(settings, false);
}

TEST(Optics, CriticalAngleAndTheTotalReflectionAroundIt)
{
    // The angle is asin(1 / n): for 1.54, 1 / 1.54 = 0.6494, which gives 40.49. The table has two
    // decimals, hence the bound of 0.005 below.
    const struct {
        double n, degrees;
    } cases[] = {{1.54, 40.49}, {1.76, 34.62}, {2.16, 27.58}, {2.42, 24.41}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        double critical = critical_angle_deg(c.n);
        EXPECT_NEAR(critical, c.degrees, 0.005);
        // The arguments are the cosine of incidence, the index the ray is in, then the index
        // beyond. A hundredth of a degree below the critical angle some light still gets out.
        // Above it the reflectance must be exactly 1, not nearly 1, since the zero windowing and
        // the r < 1 test further down rest on that.
        EXPECT_LT(fresnel_reflectance(std::cos(radians(critical - 0.01)), c.n, 1), 1);
        EXPECT_EQ(fresnel_reflectance(std::cos(radians(critical + 0.01)), c.n, 1), 1);
        EXPECT_EQ(fresnel_reflectance(std::cos(radians(critical + 0.01)), c.n, 1), 1);
    }
}

TEST(Optics, NormalIncidenceThroughTwoParallelFaces)
{
    // An index of 1 is the limiting case: nothing is reflected, r0 is 0 and the whole ray goes out
    // through the bottom.
    for (double n : {1.0, 1.54, 1.76, 2.42}) {
        SCOPED_TRACE(n);
        // For 1.54 this is (0.54 / 2.54) squared, about 0.0452, and it is the same whether the ray
        // goes into the stone or out of it.
        double r0 = std::pow((n - 1) / (n + 1), 2);
        EXPECT_NEAR(fresnel_reflectance(1, 1, n), r0, 1e-15);
        EXPECT_NEAR(fresnel_reflectance(1, n, 1), r0, 1e-15);
        Stone box;
        designs::box(box, 1, 1, 0.5);
        OpticsPlanes planes = optics_planes(box);
        // A limit of 1 ends the ray at its first meeting with a face from inside. What the bottom
        // reflects is therefore not followed up to the top again, and iso holds the first
        // reflection alone.
        RayLight light = trace_eye_ray(planes, NO_HEAD, n, 1, {0.1, 0.2, 3}, {0, 0, -1});
        EXPECT_NEAR(light.iso, r0, 1e-15);  // the top's reflection, straight up
        EXPECT_NEAR(light.windowing, (1 - r0) * (1 - r0), 1e-15);  // out through the bottom
        EXPECT_EQ(light.segments, 2);
    }
}

TEST(Optics, VerticalRayWindowsExactlyWhenThePavilionIsBelowTheCriticalAngle)
{
    const double n = 1.54;
    // 40.4 and 40.6 lie close on either side of the critical angle of 1.54, 40.49.
    for (double p : {38.0, 40.0, 40.4, 40.6, 41.0, 43.0}) {
        SCOPED_TRACE(p);
        Stone stone;
        eight_main_pavilion(stone, p);
        // A vertical ray passes the table unbent and meets a main at incidence p. With one bounce
        // that meeting is the only chance to leave through the pavilion, so the outcome depends on
        // p alone; later meetings, at other angles, would blur it.
        RayLight light =
            trace_eye_ray(optics_planes(stone), NO_HEAD, n, 1, {0, 0.3, 3}, {0, 0, -1});
        if (p < critical_angle_deg(n)) {
            EXPECT_GT(light.windowing, 0);
        } else {
            EXPECT_EQ(light.windowing, 0);
        }
    }
}

TEST(Optics, VerticalRayLeavesTheTableAtTheAngleSnellGives)
{
    const double n = 1.54;
    const struct {
        // The last leg meets the table at 180 - 4p and is bent by Snell's law: for 41, incidence
        // 16, 1.54 * sin 16 = 0.4245, and asin of that is 25.12.
        double pavilion, exit;
    } cases[] = {{41, 25.12}, {42, 18.67}, {43, 12.38}, {44, 6.17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pavilion);
        Stone stone;
        eight_main_pavilion(stone, c.pavilion);
        OpticsPlanes planes = optics_planes(stone);
        std::vector<RayEvent> path;
        // Three bounces record four events: the entry through the table, two mains, and the table
        // again. The size is asserted first because path[3] is read below.
        trace_eye_ray(planes, NO_HEAD, n, 3, {0, 0.1, 3}, {0, 0, -1}, &path);
        ASSERT_EQ(path.size(), 4u);
        EXPECT_NEAR(path[0].incidence, 0, 1e-6);
        EXPECT_NEAR(path[1].incidence, c.pavilion, 1e-9);
        // The first main turns the ray to 180 - 2p from straight down, and the opposite main's
        // normal leans p to that side, which leaves 180 - 3p. For 41 that is 57, well past the
        // critical angle, so both mains reflect everything.
        EXPECT_NEAR(path[2].incidence, 180 - 3 * c.pavilion, 1e-9);
        EXPECT_NEAR(path[3].incidence, 180 - 4 * c.pavilion, 1e-9);
        EXPECT_NEAR(planes.nz[path[3].plane], 1, 1e-12);  // the table
        // The table is level, so the z of the outgoing unit direction is the cosine of the exit
        // angle. Snell's law is then checked tightly, and the listed angle only to its two
        // decimals.
        double exit = degrees(std::acos(path[3].out.z));
        EXPECT_NEAR(std::sin(radians(exit)), n * std::sin(radians(180 - 4 * c.pavilion)), 1e-12);
        EXPECT_NEAR(exit, c.exit, 0.005);
    }
}

TEST(Optics, TheHeadConeTakesWhatLeavesWithinIt)
{
    // At P = 41 the vertical ray leaves the table 25.12 degrees from the axis.
    Stone stone;
    eight_main_pavilion(stone, 41);
    OpticsPlanes planes = optics_planes(stone);
    std::vector<RayEvent> path;
    trace_eye_ray(planes, NO_HEAD, 1.54, 3, {0, 0.1, 3}, {0, 0, -1}, &path);
    double exit = degrees(std::acos(path[3].out.z));
    FaceUp settings;
    // head_deg is measured from the axis to the cone's edge, so these two heads just miss and just
    // catch the ray leaving the table.
    for (double head : {exit - 0.01, exit + 0.01}) {
        settings.head_deg = head;
        RayLight light =
            trace_eye_ray(planes, face_up_sky(settings, false), 1.54, 3, {0, 0.1, 3}, {0, 0, -1});
        double r0 = std::pow(0.54 / 2.54, 2);  // the table's reflection, straight into the head
        // Both mains reflect totally at 41 degrees, so within three bounces just two parts escape:
        // the table's first reflection and this one. The check that it exceeds 0.5 keeps the
        // comparisons below from passing on next to nothing.
        double table_exit = light.escaped - r0;
        EXPECT_GT(table_exit, 0.5);
        EXPECT_NEAR(light.head_shadow, head > exit ? r0 + table_exit : r0, 1e-12) << head;
        EXPECT_NEAR(light.iso, head > exit ? 0 : table_exit, 1e-12) << head;
    }
}

TEST(Optics, RandomSkyFollowsItsRecipe)
{
    FaceUp settings;
    settings.head_deg = 10;
    Sky sky = face_up_sky(settings, true);
    // Asserted, not expected, because the first two sources are indexed below.
    ASSERT_EQ(sky.sources.size(), 200u);
    // The first two centres, worked out by hand from the recipe in optics/README.md.
    const Vec3 first[2] = {{0.8219341486699486, 0.39504227683018583, 0.4103240850437976},
                           {-0.5347724663959406, -0.8448681281495241, 0.014705618719453735}};
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(sky.sources[i].x, first[i].x, 1e-15);
        EXPECT_NEAR(sky.sources[i].y, first[i].y, 1e-15);
        EXPECT_NEAR(sky.sources[i].z, first[i].z, 1e-15);
    }
    // Each source is a unit vector in the upper half of the sky whose centre lies outside the
    // head: with a head of 10 degrees, z stays below cos 10 = 0.985.
    for (const Vec3& s : sky.sources) {
        EXPECT_NEAR(s.x * s.x + s.y * s.y + s.z * s.z, 1, 1e-12);
        EXPECT_GE(s.z, 0);
        EXPECT_LT(s.z, std::cos(radians(10)));
    }
    EXPECT_NEAR(sky.cos_source, std::cos(radians(3)), 1e-15);
}

TEST(Optics, EnergyIsKeptWhateverTheBounceLimit)
{
    Stone stone;
    designs::round_brilliant(stone);
    OpticsPlanes planes = optics_planes(stone);
    for (int bounces : {1, 2, 5, 20, 1000}) {
        for (double tilt : {0.0, 25.0}) {
            FaceUp settings;
            settings.size = 23;
            settings.tilt_deg = tilt;
            // The odd limits 1 and 5 run with a dark pavilion and the even ones with a lit one;
            // the head is there only in the tilted view.
            settings.pavilion = bounces % 2 ? PAVILION_DARK : PAVILION_LIT;
            settings.head_deg = tilt > 0 ? 10 : 0;
            Sky sky = face_up_sky(settings, false);
            for (int row = 0; row < settings.size; row++) {
                for (int column = 0; column < settings.size; column++) {
                    Vec3 origin, dir;
                    eye_ray(planes, settings, row, column, origin, dir);
                    RayLight light = trace_eye_ray(planes, sky, 1.54, bounces, origin, dir);
                    // A ray that misses the stone must carry no light at all, neither escaped nor
                    // inside.
                    ASSERT_TRUE(light.covered || light.escaped + light.inside == 0);
                    if (light.covered) {
                        // What is still in the stone when the bounce limit is reached is booked as
                        // inside, so the sum is 1 even after a single bounce. ASSERT ends the test
                        // at the first bad ray; EXPECT could report thousands.
                        ASSERT_NEAR(light.escaped + light.inside, 1, 1e-12)
                            << bounces << " bounces, tilt " << tilt << " at " << row << ", "
                            << column;
                        // The leak is everything that isn't iso, so it also takes the head's share
                        // and what is left inside.
                        ASSERT_NEAR(light.iso + light.leak, 1, 1e-12)
                            << bounces << " bounces, tilt " << tilt << " at " << row << ", "
                            << column;
                    }
                }
            }
        }
    }
}

FaceUpFigures figures_of(const Stone& stone, FaceUp settings)
{
    FaceUpFigures figures;
    // A result of 1 means the frame was finished. EXPECT is used because ASSERT can't be used in a
    // function that returns a value.
    EXPECT_EQ(face_up_figures(optics_planes(stone), settings, figures), 1);
    return figures;
}

TEST(Optics, MirroredStoneGivesTheSameFiguresOnTheMirroredPixels)
{
    Stone stone, mirrored;
    designs::round_brilliant(stone);
    // The tilt mixes y and z and leaves x alone, so a stone mirrored in x stays the mirror image
    // of the original when tilted, and its picture has the columns reversed. The covered pixels
    // must match exactly; the light sums are added in another order and agree only to rounding.
    copy_turned(stone, mirrored, 0, true);
    for (double tilt : {0.0, 15.0}) {
        FaceUp settings;
        settings.size = 96;
        settings.tilt_deg = tilt;
        FaceUpFigures a = figures_of(stone, settings), b = figures_of(mirrored, settings);
        EXPECT_EQ(a.covered, b.covered);
        EXPECT_NEAR(a.iso, b.iso, 1e-9);
        EXPECT_NEAR(a.cos, b.cos, 1e-9);
        EXPECT_NEAR(a.windowing, b.windowing, 1e-9);
        EXPECT_NEAR(a.head_shadow, b.head_shadow, 1e-9);
    }
}

TEST(Optics, TurnedByOneSymmetryStepTheStoneLooksTheSame)
{
    Stone stone, turned;
    designs::round_brilliant(stone);
    const double step = TWO_PI / 8;
    copy_turned(stone, turned, step, false);
    OpticsPlanes a = optics_planes(stone), b = optics_planes(turned);
    // Eye rays turned with the stone see the same light.
    for (double x : {-0.7, -0.2, 0.05, 0.4, 0.9}) {
        for (double y : {-0.6, 0.1, 0.35, 0.8}) {
            RayLight one = trace_eye_ray(a, NO_HEAD, 1.54, 20, {x, y, 3}, {0, 0, -1});
            // The same turn as copy_turned gives the normals. If the two went opposite ways, the
            // rays would meet different parts of the stone.
            Vec3 at = {x * std::cos(step) - y * std::sin(step),
                       x * std::sin(step) + y * std::cos(step), 3};
            RayLight other = trace_eye_ray(b, NO_HEAD, 1.54, 20, at, {0, 0, -1});
            EXPECT_NEAR(one.iso, other.iso, 1e-9) << x << ", " << y;
        }
    }
    // On the fixed pixel grid the figures agree within the sampling.
    FaceUp settings;
    settings.size = 256;
    // Here the pixels stay put while the stone turns, so they sample other points of it. The
    // figures are percentages, and the bound is half a point.
    EXPECT_NEAR(figures_of(stone, settings).iso, figures_of(turned, settings).iso, 0.5);
}

TEST(Optics, FiguresDoNotDependOnTheThreadCount)
{
    Stone stone;
    designs::round_brilliant(stone);
    FaceUp settings;
    settings.size = 64;
    settings.tilt_deg = 10;
    settings.threads = 1;
    FaceUpFigures one = figures_of(stone, settings);
    // 64 rows don't divide evenly by 7, so the threads get unequal shares. The comparisons are
    // exact, though floating-point sums depend on the order of adding: the totals must be formed
    // in a way that doesn't follow the thread count.
    settings.threads = 7;
    FaceUpFigures seven = figures_of(stone, settings);
    EXPECT_EQ(one.iso, seven.iso);
    EXPECT_EQ(one.cos, seven.cos);
    EXPECT_EQ(one.windowing, seven.windowing);
    EXPECT_EQ(one.head_shadow, seven.head_shadow);
    EXPECT_EQ(one.segments, seven.segments);
}

TEST(Optics, ACancelledFrameStops)
{
    Stone stone;
    designs::round_brilliant(stone);
    // The flag is up before the work begins, and both calls must report 0 where a finished frame
    // reports 1.
    std::atomic<bool> cancel{true};
    FaceUpFigures figures;
    std::vector<uint8_t> rgb;
    EXPECT_EQ(face_up_figures(optics_planes(stone), FaceUp(), figures, &cancel), 0);
    EXPECT_EQ(render_face_up(optics_planes(stone), FaceUp(), rgb, &cancel), 0);
}

TEST(Optics, PositiveTiltBringsThePlusYSideUp)
{
    Stone box;
    designs::box(box, 1, 1, 0.5);
    OpticsPlanes planes = optics_planes(box);
    FaceUp settings;
    settings.size = 33;  // pixels 0.1 wide; row 6 at y = 1.0, column 16 at x = 0
    // Row 16 is the middle, so row 6 is ten pixels up. Tilted by 30, the ray there comes in
    // through the +y side; level or tilted by -30, it comes in through the top.
    const struct {
        double tilt, nx, ny, nz;
    } cases[] = {{0, 0, 0, 1}, {30, 0, 1, 0}, {-30, 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tilt);
        settings.tilt_deg = c.tilt;
        Vec3 origin, dir;
        eye_ray(planes, settings, 6, 16, origin, dir);
        double t;
        int plane = entry_plane(planes, origin, dir, t);
        // A miss gives a negative plane, which must not be used as an index.
        ASSERT_GE(plane, 0);
        EXPECT_NEAR(planes.nx[plane], c.nx, 1e-12);
        EXPECT_NEAR(planes.ny[plane], c.ny, 1e-12);
        EXPECT_NEAR(planes.nz[plane], c.nz, 1e-12);
    }
}

TEST(Optics, DispersionFitsTheIndexAndTheQuotedSpread)
{
    for (double d : {0.0, 0.013, 0.044}) {
        SCOPED_TRACE(d);
        EXPECT_NEAR(dispersed_index(1.54, d, 589.3), 1.54, 1e-14);
        // The dispersion is the index at the shorter wavelength minus that at the longer one, so
        // it is positive; with 0 the index is the same at all three wavelengths.
        EXPECT_NEAR(dispersed_index(1.54, d, 430.8) - dispersed_index(1.54, d, 686.7), d, 1e-14);
    }
}

TEST(Optics, NoDispersionGivesThreeEqualChannelsEqualToGrey)
{
    Stone stone;
    designs::round_brilliant(stone);
    OpticsPlanes planes = optics_planes(stone);
    FaceUp settings;
    settings.size = 48;
    std::vector<uint8_t> grey, split;
    ASSERT_EQ(render_face_up(planes, settings, grey), 1);
    // The dispersion itself is still at its default, so splitting the channels must change no byte
    // of the picture.
    settings.dispersed = true;
    ASSERT_EQ(render_face_up(planes, settings, split), 1);
    EXPECT_EQ(grey, split);
    settings.dispersion = 0.044;
    ASSERT_EQ(render_face_up(planes, settings, split), 1);
    // The first and third channels are compared in each pixel. Without this the equality above
    // would also hold if the dispersed setting did nothing.
    int coloured = 0;
    for (size_t i = 0; i < split.size(); i += 3)
        coloured += split[i] != split[i + 2];
    EXPECT_GT(coloured, 0);
}

// The weight a traced path returns to the sky through pavilion facets, worked
// out again from the surfaces it met.
double returned_through_pavilion(const OpticsPlanes& planes, const std::vector<RayEvent>& path,
                                 double n, double tilt)
{
    // The path must hold at least the entry event, which is why this is called for covered rays
    // alone. The weight starts as what the first surface lets in, about 0.955 at normal incidence
    // for 1.54.
    double weight = 1 - fresnel_reflectance(std::cos(radians(path[0].incidence)), 1, n), sum = 0;
    for (size_t k = 1; k < path.size(); k++) {
        const RayEvent& e = path[k];
        double r = fresnel_reflectance(std::cos(radians(e.incidence)), n, 1);
        // The z of the outgoing direction as seen from the tilted eye; positive means it goes up
        // to the sky. At tilt 0 it is out.z itself.
        double z = e.out.y * std::sin(radians(tilt)) + e.out.z * std::cos(radians(tilt));
        if (planes.pavilion[e.plane] && r < 1 && z > 0)
            sum += weight * (1 - r);
        // This comes after the sum, which needs the weight that arrived at the facet. With 0.9
        // arriving and r = 0.1, 0.81 leaves and 0.09 goes on to the next event.
        weight *= r;
    }
    return sum;
}

TEST(Optics, ADarkPavilionLosesJustWhatALitOneReturnsThroughIt)
{
    Stone brilliant, windowed, slab;
    designs::round_brilliant(brilliant);
    eight_main_pavilion(windowed, 38);
    designs::box(slab, 1, 1, 0.5);
    double largest = 0;
    for (const Stone* stone : {&brilliant, &windowed, &slab}) {
        OpticsPlanes planes = optics_planes(*stone);
        for (double tilt : {0.0, 20.0}) {
            SCOPED_TRACE(tilt);
            FaceUp settings;
            settings.size = 31;
            settings.tilt_deg = tilt;
            Sky sky = face_up_sky(settings, false);
            double through_pavilion = 0;
            int covered = 0;
            for (int row = 0; row < settings.size; row++) {
                for (int column = 0; column < settings.size; column++) {
                    Vec3 origin, dir;
                    eye_ray(planes, settings, row, column, origin, dir);
                    std::vector<RayEvent> path;
                    RayLight light =
                        trace_eye_ray(planes, sky, 1.54, settings.bounces, origin, dir, &path);
                    covered += light.covered;
                    if (light.covered)
                        through_pavilion += returned_through_pavilion(planes, path, 1.54, tilt);
                }
            }
            FaceUpFigures dark, lit;
            // The loop above traced with 1.54 written out, so the figures must use the same index
            // to be comparable.
            settings.refractive_index = 1.54;
            ASSERT_EQ(face_up_figures(planes, settings, dark), 1);
            settings.pavilion = PAVILION_LIT;
            ASSERT_EQ(face_up_figures(planes, settings, lit), 1);
            // The figures are percentages averaged over the covered pixels, so the traced sum is
            // divided by their number and multiplied by 100.
            EXPECT_NEAR(lit.iso - dark.iso, 100 * through_pavilion / covered, 1e-9);
            largest = std::max(largest, lit.iso - dark.iso);
        }
    }
    // At least one stone and tilt must return a visible amount through its pavilion, or the
    // equality would have been tested on zeros.
    EXPECT_GT(largest, 1);
}

TEST(Optics, WithoutAHeadTheVerticalLightIsCounted)
{
    // At 45 degrees the vertical ray is reflected twice by the mains and leaves
    // the table straight up, as does the table's own reflection.
    Stone stone;
    eight_main_pavilion(stone, 45);
    OpticsPlanes planes = optics_planes(stone);
    std::vector<RayEvent> path;
    RayLight light =
        trace_eye_ray(planes, sky_of(0, PAVILION_DARK), 1.54, 20, {0, 0.1, 3}, {0, 0, -1}, &path);
    ASSERT_GE(path.size(), 4u);
    EXPECT_NEAR(path[3].out.z, 1, 1e-12);
    // The light leaves with z at 1 to within rounding, right at the edge of a cone of zero angle.
    // A head of 0 must still take none of it.
    EXPECT_EQ(light.head_shadow, 0);
    // About 0.045 of what reaches the table turns back and goes round the mains again, so after 20
    // bounces hardly anything is left inside.
    EXPECT_GT(light.iso, 0.99);
    EXPECT_NEAR(light.iso + light.inside, 1, 1e-12);
    EXPECT_NEAR(light.blue, light.iso, 1e-15);
    // The smallest head takes all of it.
    light =
        trace_eye_ray(planes, sky_of(0, PAVILION_DARK, 0.01), 1.54, 20, {0, 0.1, 3}, {0, 0, -1});
    EXPECT_NEAR(light.head_shadow, 1 - light.inside, 1e-12);
    EXPECT_EQ(light.iso, 0);
}

TEST(Optics, TheBandsAddUpToIsoAndTheLeakToTheRest)
{
    Stone brilliant, windowed;
    designs::round_brilliant(brilliant);
    eight_main_pavilion(windowed, 38);
    // The cases cover a level view and tilts both ways, with and without a head, both pavilion
    // settings, and a limit of 3 that leaves light inside.
    const struct {
        const Stone* stone;
        double tilt, head;
        int pavilion, bounces;
    } cases[] = {{&brilliant, 0, 0, PAVILION_DARK, 20},
                 {&brilliant, 15, 0, PAVILION_LIT, 20},
                 {&brilliant, -30, 10, PAVILION_DARK, 3},
                 {&windowed, 0, 0, PAVILION_LIT, 20},
                 {&windowed, 25, 10, PAVILION_DARK, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tilt);
        FaceUp settings;
        settings.size = 48;
        settings.tilt_deg = c.tilt;
        settings.head_deg = c.head;
        settings.pavilion = c.pavilion;
        settings.bounces = c.bounces;
        FaceUpFigures f = figures_of(*c.stone, settings);
        // Iso and leak must both be above zero, so that the sums below compare real amounts.
        EXPECT_GT(f.iso, 0);
        EXPECT_GT(f.leak, 0);
        EXPECT_NEAR(f.red + f.green + f.blue, f.iso, 1e-9);
        EXPECT_NEAR(f.leak, 100 - f.iso, 1e-9);
    }
}

TEST(Optics, ASlabReturnsItsTableLightInTheBlueBand)
{
    Stone slab;
    designs::box(slab, 1, 1, 0.5);
    RayLight light =
        trace_eye_ray(optics_planes(slab), NO_HEAD, 1.54, 20, {0.1, 0.2, 3}, {0, 0, -1});
    double r0 = std::pow(0.54 / 2.54, 2);
    EXPECT_GT(light.iso, r0);  // the table's reflection and what the bottom sends back
    // Exact, because light going straight up belongs wholly to the blue band and nothing may be
    // added to the others.
    EXPECT_EQ(light.blue, light.iso);
    EXPECT_EQ(light.red + light.green, 0);
}

TEST(Optics, EachBandEndsAtItsElevation)
{
    // Tilted by t, the slab's table sends the eye ray back 90 - 2t degrees
    // above the horizon, and so does what its bottom reflects.
    Stone slab;
    designs::box(slab, 1, 1, 0.5);
    OpticsPlanes planes = optics_planes(slab);
    const struct {
        // Green ends at 45 degrees, red runs from there to 75, and blue lies above. An elevation
        // of 44.9 needs a tilt of (90 - 44.9) / 2 = 22.55.
        double elevation;
        int band;  // 0 red, 1 green, 2 blue
    } cases[] = {{44.9, 1}, {45.1, 0}, {74.9, 0}, {75.1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elevation);
        FaceUp settings;
        settings.size = 33;
        settings.tilt_deg = (90 - c.elevation) / 2;
        Vec3 origin, dir;
        eye_ray(planes, settings, 16, 16, origin, dir);
        // Two bounces are the bottom and the table again. The faces are parallel, so this light
        // leaves in the same direction as the first reflection and falls in the same band.
        RayLight light = trace_eye_ray(planes, face_up_sky(settings, false), 1.54, 2, origin, dir);
        const double bands[3] = {light.red, light.green, light.blue};
        EXPECT_GT(light.iso, 0);
        for (int band = 0; band < 3; band++)
            EXPECT_EQ(bands[band], band == c.band ? light.iso : 0) << band;
    }
}

TEST(Optics, TheAsetPictureShowsEachBandInItsChannel)
{
    Stone stone;
    designs::round_brilliant(stone);
    OpticsPlanes planes = optics_planes(stone);
    FaceUp settings;
    settings.size = 40;
    settings.tilt_deg = 10;
    settings.light = LIGHT_ASET;
    std::vector<uint8_t> rgb;
    ASSERT_EQ(render_face_up(planes, settings, rgb), 1);
    Sky sky = face_up_sky(settings, false);
    int black = 0, coloured = 0;
    for (int row = 0; row < settings.size; row++) {
        for (int column = 0; column < settings.size; column++) {
            Vec3 origin, dir;
            eye_ray(planes, settings, row, column, origin, dir);
            RayLight light = trace_eye_ray(planes, sky, settings.refractive_index, settings.bounces,
                                           origin, dir);
            // Rows follow one another, with three bytes to a pixel.
            const uint8_t* pixel = &rgb[(row * settings.size + column) * 3];
            const double bands[3] = {light.red, light.green, light.blue};
            // A byte is the band's light rounded to the nearest of 255 steps, so it may be off by
            // half a step. This holds only if the picture sends the same single eye ray through
            // each pixel as the loop does.
            for (int channel = 0; channel < 3; channel++)
                ASSERT_NEAR(pixel[channel] / 255.0, std::min(1.0, bands[channel]), 0.5 / 255)
                    << row << ", " << column << " channel " << channel;
            black += !light.covered && pixel[0] + pixel[1] + pixel[2] == 0;
            coloured += pixel[0] != pixel[1] || pixel[1] != pixel[2];
        }
    }
    // Both kinds of pixel must be plentiful among the 1600: black ones beside the stone, and ones
    // whose channels differ.
    EXPECT_GT(black, 100);
    EXPECT_GT(coloured, 100);
}

}  // namespace
