// orlith-tool convert --to stl|obj: the mesh files as a CAD program reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/stl_reader.h"
#include "tests/support/tool_run.h"

namespace {

// Converts designs to STL and OBJ and checks the written bytes: closed surface, size in
// millimetres, header, groups and names. The STL is parsed by read_stl, then closed_volume tests
// its edges and measures it, and the result is held against the figures of the tool's info
// command. The last test gives convert designs and options it must refuse and looks for files left
// behind.
const std::string FIXTURE_DIR = FIXTURES;
const std::string EXAMPLES = std::string(ORLITH_SOURCE_DIR) + "/examples";

// The triangles' volume by the divergence theorem; fails the test when an
// edge is not shared by exactly two triangles running opposite ways.
double closed_volume(const Stl& stl)
{
    // Keyed by directed edge with exact float comparison, so triangles that share a corner must
    // have written the same coordinates for it.
    std::map<std::pair<StlPoint, StlPoint>, int> edges;
    double sum = 0;
    for (const auto& t : stl.triangles) {
        // Corner 0 is the normal, so the corners run from 1 to 3, and k % 3 + 1 gives 2, 3, 1 as
        // the successors.
        for (int k = 1; k <= 3; k++)
            edges[{t[k], t[k % 3 + 1]}]++;
        const StlPoint &p = t[1], &q = t[2], &r = t[3];
        // Adds p · (q × r), six times the signed volume of the tetrahedron from the origin. The
        // products are taken in double to keep float rounding out of their differences.
        sum += p.x * (double(q.y) * r.z - double(q.z) * r.y) +
               p.y * (double(q.z) * r.x - double(q.x) * r.z) +
               p.z * (double(q.x) * r.y - double(q.y) * r.x);
    }
    // A doubled triangle or a neighbour turned the wrong way gives a count of 2; a hole leaves an
    // edge without its reverse.
    for (const auto& [edge, count] : edges) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
    }
    // The sign is positive when the corners run counter-clockwise seen from outside, so comparing
    // with a positive volume also catches a mesh turned inside out.
    return sum / 6;
}

TEST_F(Tool, StlOfTheExampleIsClosedInMillimetres)
{
    for (const char* example : {"round-brilliant.txt", "square-step.txt"}) {
        const std::string design = EXAMPLES + "/" + example, out = in_dir("stone.stl");
        Result run = tool("convert " + design + " " + out + " --to stl --width-mm 6.5");
        ASSERT_EQ(run.status, 0) << run.err;
        const Stl stl = read_stl(read_file(out));
        // The stated count must agree with the whole records found after it.
        EXPECT_EQ(stl.count, stl.triangles.size());
        // "Orlith " takes 7 bytes and spaces fill the rest: round-brilliant.txt has 19 characters,
        // which leaves 54 spaces.
        EXPECT_EQ(stl.header,
                  ("Orlith " + std::string(example)).append(80 - 7 - std::strlen(example), ' '));
        const nlohmann::json j = info(design);
        // Millimetres per design unit, as the width w becomes 6.5 mm. Volume scales with the cube:
        // for a w of 2 the factor is 3.25, and the volume grows 34.3 times.
        const double mm = 6.5 / j["w"].get<double>();
        const double volume = j["volume"].get<double>() * mm * mm * mm;
        EXPECT_NEAR(closed_volume(stl), volume, 1e-3 * volume) << example;
        float min_x = 1e9, max_x = -1e9;
        for (const auto& t : stl.triangles)
            for (int k = 1; k <= 3; k++) {
                min_x = std::min(min_x, t[k].x);
                max_x = std::max(max_x, t[k].x);
            }
        EXPECT_NEAR(
            max_x - min_x,
            (j["extents"]["max_x"].get<double>() - j["extents"]["min_x"].get<double>()) * mm, 1e-2)
            << example;
    }
}

TEST_F(Tool, ObjHasAGroupPerFacet)
{
    const std::string out = in_dir("stone.obj");
    ASSERT_EQ(tool("convert " + EXAMPLES + "/round-brilliant.txt " + out + " --to obj").status, 0);
    const std::string text = read_file(out);
    int groups = 0;
    for (size_t at = text.find("\ng "); at != std::string::npos; at = text.find("\ng ", at + 1))
        groups++;
    // The number belongs to this example and changes with its facets.
    EXPECT_EQ(groups, 73);
    EXPECT_NE(text.find("\ng P1\n"), std::string::npos);
    EXPECT_NE(text.find("\ng t1_2\n"), std::string::npos);
}

TEST_F(Tool, ControlBytesOfTheFileNameAreWrittenAsEscapes)
{
    // Written raw, the newline would end the OBJ comment and make "v 9 9 9" a vertex line of its
    // own.
    const std::string design = in_dir("a\nv 9 9 9\x01.txt");
    write_file(design, read_file(EXAMPLES + "/round-brilliant.txt"));
    ASSERT_EQ(tool("convert '" + design + "' " + in_dir("stone.obj") + " --to obj").status, 0);
    const std::string obj = read_file(in_dir("stone.obj"));
    // rfind from position 0 tests the beginning of the text; the first real vertex must follow the
    // comment line directly.
    EXPECT_EQ(obj.rfind("# Orlith a\\x0av 9 9 9\\x01.txt\nv ", 0), 0u) << obj.substr(0, 40);
    EXPECT_EQ(obj.find("\nv 9 9 9"), std::string::npos);
    ASSERT_EQ(tool("convert '" + design + "' " + in_dir("stone.stl") + " --to stl").status, 0);
    EXPECT_EQ(
        read_stl(read_file(in_dir("stone.stl"))).header.rfind("Orlith a\\x0av 9 9 9\\x01.txt ", 0),
        0u);
}

TEST_F(Tool, MeshRefusalsLeaveNoFile)
{
    const std::string pyramid = FIXTURE_DIR + "/pyramid.txt", out = in_dir("out.stl");
    write_file(in_dir("crown-only.txt"), "y 8 y\na 41 i 0 G 1\na 0 i 0 Z 0.5\n");
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    // Status 1 is for a design that cannot become a mesh, 2 for bad options and files that cannot
    // be opened. The message may stand anywhere in standard error.
    const Case cases[] = {
        {"convert " + in_dir("crown-only.txt") + " " + out + " --to stl", 1,
         "Stone is not closed: optics needs a crown and a pavilion\n"},
        {"convert " + FIXTURE_DIR + "/nan.txt " + out + " --to obj", 1, "Not a number"},
        // 72 copies on 64 teeth: some fall on one tooth. Crown and pavilion
        // meet, the girdle cut off, but two facets share each such plane.
        {"convert " + FIXTURE_DIR + "/gear-64-symmetry-72.txt " + out + " --to stl", 1,
         "Facets 5 and 6 lie in one plane\n"},
        {"convert " + pyramid + " " + out + " --to stl --width-mm 0", 2,
         "--width-mm must be between 0.01 and 1000"},
        {"convert " + pyramid + " " + out + " --to stl --width-mm 5mm", 2,
         "--width-mm must be between 0.01 and 1000"},
        {"convert " + pyramid + " " + out + " --to text --width-mm 5", 2,
         "orlith-tool convert: --width-mm is an option of --to stl|obj only\n"},
        {"convert " + in_dir("missing.txt") + " " + out + " --to stl", 2, "Cannot open"},
        {"convert " + pyramid + " " + in_dir("no/such/out.stl") + " --to stl", 2, "Cannot open"},
    };
    for (const Case& c : cases) {
        Result run = tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        // Lists the directory without the input and the captured streams; any other name fails the
        // case. The directory is shared, so a leftover fails the later cases too.
        EXPECT_EQ(std::system(
                      ("test -z \"$(ls " + dir + " | grep -v -e crown-only -e stdout -e stderr)\"")
                          .c_str()),
                  0)
            << c.arguments;
    }
}

}  // namespace
