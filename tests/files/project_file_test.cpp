// The binary project file: its byte layout, round trips and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/files.h"
#include "tests/support/designs.h"

namespace {

// One shape for both the rings the tests spell out as brace lists and the rings corners_of()
// copies back out of a stone.
struct Corner {
    double x, y, z;
};

// Appends a facet with the given polygon, as a reader would build it.
Facet& add_facet_with_ring(Stone& stone, double a, double b, double c, int16_t tier,
                           const char* name, std::vector<Corner> corners)
{
    append_facet(stone, a, b, c, name);
    Facet& f = *stone.last;
    // Replaces the tier append_facet() chose. The stone's tier_counter is not adjusted to match,
    // so a test that depends on it sets it itself, as build_sample() does.
    f.tier = tier;
    for (const Corner& p : corners)
        append_corner(f, {p.x, p.y, p.z});
    return f;
}

// Builds the bytes of a hand-made file, little-endian field by field.
struct Bytes {
    std::string s;
    // Shifts out the lowest byte first, so the result does not depend on the host's byte order:
    // raw(0x10005, 4) appends 05 00 01 00. The size must be at most 8, the width of the value.
    Bytes& raw(uint64_t value, int size)
    {
        for (int i = 0; i < size; i++)
            s += static_cast<char>(value >> (8 * i));
        return *this;
    }
    Bytes& i32(int32_t value) { return raw(static_cast<uint32_t>(value), 4); }
    // Copies the bit pattern instead of converting the number, so NaN and the infinities reach the
    // file as such; 1.0 becomes six zero bytes, then f0 3f.
    Bytes& f64(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        return raw(bits, 8);
    }
    Bytes& byte(int value) { return raw(value, 1); }
    // Adds neither a length nor a terminator: a name needs its length written with byte() just
    // before it.
    Bytes& text(const std::string& t)
    {
        s += t;
        return *this;
    }
    // The leading 1 marks that a corner follows, making 4 + 3 * 8 = 28 bytes each. The caller
    // closes the list with another mark, normally i32(0).
    Bytes& corner(double x, double y, double z) { return i32(1).f64(x).f64(y).f64(z); }
    // The fixed 28 bytes that open a record. The name's length byte, the name, the corners and the
    // end mark must follow in that order.
    Bytes& facet_head(double a, double b, double c, int32_t tier)
    {
        return f64(a).f64(b).f64(c).i32(tier);
    }
};

// Collects what a stone reports, in order, so that a test can compare the whole list and also
// notice a message too many.
struct Recorder {
    std::vector<std::string> messages;
    void attach(Stone& stone)
    {
        // The hook holds the recorder's address, so the recorder must stay where it is for as long
        // as the stone may report something. The text is copied into a string, so its pointer need
        // only last for the call.
        stone.hooks.show_message = [this](const char* text) { messages.push_back(text); };
    }
};

// A file that cannot be opened reads as an empty string, so the callers' comparisons of size or
// contents fail instead of the read itself.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Drops any earlier contents. The temporary stream is closed at the end of the statement, so the
// bytes are in the file before the next call reads it.
void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, since a byte such as f0 held in a signed char would be negative and give a
    // negative index into digits.
    for (unsigned char byte : bytes) {
        // The blank goes before every byte but the first, so the result has no trailing blank and
        // can be compared directly with the expected literals.
        if (!out.empty())
            out += ' ';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Gives each test a fresh directory, so a count of the names in it shows whether a save left
// anything beside its target.
class ProjectFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() writes the chosen name over the Xs, so the pattern has to be a writable array
        // and not a literal.
        char pattern[] = "/tmp/orlith-project-XXXXXX";
        dir = mkdtemp(pattern);
        path = dir + "/design.bin";
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    std::vector<std::string> files_in_dir() { return files_in(dir); }
    // Leaves out "." and "..", and with them any other name that starts with a dot. The names come
    // in readdir()'s order, which is unspecified, so the tests compare only how many there are.
    // The folder must exist.
    static std::vector<std::string> files_in(const std::string& folder)
    {
        std::vector<std::string> names;
        DIR* d = opendir(folder.c_str());
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
        return names;
    }

    std::string dir, path;
};

// Three facets: a named triangle, a square with negative tier, one without polygon.
void build_sample(Stone& stone)
{
    // The corners need not lie on their plane: at (0.5, 0, 1) this one gives 0.25 * 0.5 + 1 =
    // 1.125, not 1. Plane and ring are stored separately and must both come back as given.
    add_facet_with_ring(stone, 0.25, -0.5, 1.0, 1, "table", {{0, 0, 1}, {0.5, 0, 1}, {0, 0.5, 1}});
    add_facet_with_ring(stone, 1.0, 0.0, 0.0, -3, nullptr,
                        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}});
    add_facet_with_ring(stone, 0.0, 0.0, -2.0, 5, "culet", {});
    stone.tier_counter = 5;
    // This and the settings below differ from a new stone's 8, 1, 64, 0 and 1.54, so one lost in
    // saving or loading shows in the comparison. The negative gear also tests the sign.
    stone.symmetry = 6;
    stone.mirror = 0;
    stone.gear_teeth = -96;
    stone.bottom_index = 12;
    stone.refractive_index = 2.417;
}

std::vector<Corner> corners_of(const Facet& f)
{
    std::vector<Corner> list;
    for (const Vec3& v : corners(f))
        list.push_back({v.x, v.y, v.z});
    return list;
}

// Compares with exact equality, because the file holds the doubles bit for bit. The tier_counter
// is left out on purpose: it is not in the file, and the reader derives it from the tiers.
void expect_same_stone(const Stone& expected, const Stone& actual)
{
    EXPECT_EQ(actual.facet_count, expected.facet_count);
    EXPECT_EQ(actual.sloped_count, expected.sloped_count);
    EXPECT_EQ(actual.symmetry, expected.symmetry);
    EXPECT_EQ(actual.mirror, expected.mirror);
    EXPECT_EQ(actual.gear_teeth, expected.gear_teeth);
    EXPECT_EQ(actual.bottom_index, expected.bottom_index);
    EXPECT_EQ(actual.refractive_index, expected.refractive_index);
    const Facet* f = expected.first;
    const Facet* g = actual.first;
    // Walks both lists in step and stops at the end of the shorter one; the two null checks after
    // the loop then prove that they are equally long.
    for (; f && g; f = f->next, g = g->next) {
        EXPECT_EQ(g->a, f->a);
        EXPECT_EQ(g->b, f->b);
        EXPECT_EQ(g->c, f->c);
        EXPECT_EQ(g->tier, f->tier);
        EXPECT_EQ(g->name, f->name);
        std::vector<Corner> want = corners_of(*f), got = corners_of(*g);
        // Has to stop the function, since the loop below indexes got by the size of want.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_EQ(got[i].x, want[i].x);
            EXPECT_EQ(got[i].y, want[i].y);
            EXPECT_EQ(got[i].z, want[i].z);
        }
    }
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(g, nullptr);
}

// The 32 bytes that end each saved file: 8 for the marker, 3 * 4 for the integers, 8 for the index
// of refraction and 4 for the bottom index. The marker stands where the next facet's first
// coefficient would be, which is how the reader recognises the end.
const char* EMPTY_STONE_BYTES =
    "00 00 00 00 f0 69 f8 c0 "              // -99999.0
    "08 00 00 00 01 00 00 00 40 00 00 00 "  // symmetry 8, mirror 1, 64 teeth
    "a4 70 3d 0a d7 a3 f8 3f "              // 1.54
    "00 00 00 00";                          // bottom index 0

TEST_F(ProjectFile, EmptyStoneIsTheTrailerAlone)
{
    Stone stone;
    ASSERT_EQ(save_project(stone, path), 0);
    EXPECT_EQ(hex(read_file(path)), EMPTY_STONE_BYTES);

    Stone restored;
    // Values other than those in the file, so the checks below fail if the trailer is not read.
    restored.symmetry = 3;
    restored.refractive_index = 2;
    restore_project(restored, path);
    EXPECT_EQ(restored.facet_count, 0);
    EXPECT_EQ(restored.tier_counter, 0);
    EXPECT_EQ(restored.symmetry, 8);
    EXPECT_EQ(restored.refractive_index, 1.54);
}

TEST_F(ProjectFile, TriangleFacetRecordIs117Bytes)
{
    Stone stone;
    // The length is 24 for the plane, 4 for the tier, 1 for the name's length, 3 * 28 for the
    // corners and 4 for the end mark, 117 in all. Tier -2 shows that the sign fills all four
    // bytes: fe ff ff ff.
    add_facet_with_ring(stone, 0.5, 0, 2.0, -2, nullptr, {{1, 0, 0}, {0, 0.5, 0}, {0, 0, 2}});
    ASSERT_EQ(save_project(stone, path), 0);
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 117u + 32u);
    EXPECT_EQ(hex(bytes.substr(0, 117)),
              "00 00 00 00 00 00 e0 3f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 "
              "fe ff ff ff 00 "
              "01 00 00 00 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 00 "
              "00 00 00 00 00 00 00 00 "
              "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 e0 3f "
              "00 00 00 00 00 00 00 00 "
              "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00 00 00 00 00 00 40 "
              "00 00 00 00");
    EXPECT_EQ(hex(bytes.substr(117)), EMPTY_STONE_BYTES);
}

TEST_F(ProjectFile, RoundTripKeepsFacetsRingsAndSettings)
{
    Stone stone;
    build_sample(stone);
    ASSERT_EQ(save_project(stone, path), 0);
    std::string first_save = read_file(path);

    Stone restored;
    restore_project(restored, path);
    expect_same_stone(stone, restored);
    // One above the highest tier, 5, although the saved stone's counter stood at 5.
    EXPECT_EQ(restored.tier_counter, 6);  // tiers 1, -3, 5

    std::string again = dir + "/again.bin";
    ASSERT_EQ(save_project(restored, again), 0);
    // Saving the restored stone must give the same bytes, which also covers anything the file
    // holds but expect_same_stone() does not compare.
    EXPECT_EQ(read_file(again), first_save);
}

TEST_F(ProjectFile, LargestTierLeavesTheCounterThereNotWrapped)
{
    Stone stone;
    // append_facet() takes the facet's tier from the counter, so the file holds tier 32767. One
    // above it would not fit in 16 bits, so the counter has to stay there.
    stone.tier_counter = INT16_MAX;
    append_facet(stone, 0, 0, 2, nullptr);
    ASSERT_EQ(save_project(stone, path), 0);
    Stone restored;
    restore_project(restored, path);
    EXPECT_EQ(restored.tier_counter, INT16_MAX);
}

TEST_F(ProjectFile, NamesAreWrittenAtMost79Characters)
{
    const std::string long_name(300, 'n');
    Stone stone;
    add_facet_with_ring(stone, 0, 0, 1, 1, std::string(79, 'k').c_str(), {});
    add_facet_with_ring(stone, 0, 0, -1, 2, long_name.c_str(), {});
    ASSERT_EQ(save_project(stone, path), 0);
    // A record without corners takes 24 + 4 + 1 + 4 = 33 bytes plus its name, so the file has 66 +
    // 158 + 32 = 256 bytes, with the 300 characters cut to 79.
    EXPECT_EQ(read_file(path).size(), 2 * 33u + 2 * 79u + 32u);

    Stone restored;
    Recorder recorder;
    recorder.attach(restored);
    restore_project(restored, path);
    // The writer's limit agrees with the reader's, which refuses a name of 80, so a saved file
    // does not fail on its own names.
    EXPECT_TRUE(recorder.messages.empty());
    ASSERT_EQ(restored.facet_count, 2);
    EXPECT_EQ(restored.first->name, std::string(79, 'k'));
    EXPECT_EQ(restored.last->name, long_name.substr(0, 79));
}

// Settings the reader must not take as they are: mended as the dialogues
// mend them, or refused as they refuse them.
TEST_F(ProjectFile, TrailerValuesThatWouldBreakTheDesignAreMended)
{
    const std::string symmetry_range = "Out of range (0 to 360)",
                      index_range = "Out of range (1 to 10)";
    struct Case {
        // The file holds 32 bits where the stone is expected to hold 16. From 0x1ffc0 the low half
        // 0xffc0 remains, which is -64; from 0x10000 zero remains, which is then treated as a
        // plain 0: symmetry 1 without mirror, or the gear kept.
        int32_t symmetry, mirror, gear;
        double refractive_index;
        int16_t want_symmetry, want_mirror, want_gear;
        // Both ends of the range 1 to 10 are tried from outside, and 10 itself is taken. NaN and
        // infinity are refused like 0.99, and the stone keeps the 2.0 it had.
        double want_refractive_index;
        std::vector<std::string> messages;
    } cases[] = {
        {0, 1, 64, 1.5, 1, 0, 64, 1.5, {}},              // as the symmetry dialogue takes 0
        {6, 1, 0, 1.5, 6, 1, 80, 1.5, {}},               // gear 0 keeps the gear
        {6, 5, 64, 1.5, 6, 1, 64, 1.5, {}},              // any non-zero mirror is on
        {0x10005, 0, 0x1ffc0, 1.5, 5, 0, -64, 1.5, {}},  // low 16 bits
        {0x10000, 1, 0x10000, 1.5, 1, 0, 80, 1.5, {}},
        {360, 0, 64, 10, 360, 0, 64, 10, {}},
        {6, 0, 64, NAN, 6, 0, 64, 2.0, {index_range}},
        {6, 0, -96, INFINITY, 6, 0, -96, 2.0, {index_range}},
        {6, 0, 64, 0.99, 6, 0, 64, 2.0, {index_range}},
        {361, 0, 64, 1.5, 4, 1, 64, 1.5, {symmetry_range}},  // the mirror is kept too
        {-8, 0, 64, 10.01, 4, 1, 64, 2.0, {symmetry_range, index_range}},
    };
    for (const Case& c : cases) {
        // No facet records: the marker comes first, so the reader goes straight to the settings.
        write_file(path, Bytes()
                             .f64(END_OF_FACETS)
                             .i32(c.symmetry)
                             .i32(c.mirror)
                             .i32(c.gear)
                             .f64(c.refractive_index)
                             .i32(7)
                             .s);
        Stone stone;
        // Neither a new stone's values nor, in the rows that keep them, the file's, so a setting
        // that was kept can be told from one that was read or reset.
        stone.gear_teeth = 80;
        stone.refractive_index = 2.0;
        stone.symmetry = 4;
        Recorder recorder;
        recorder.attach(stone);
        restore_project(stone, path);
        // The order counts: in the last row the symmetry is reported before the index of
        // refraction, as they stand in the file.
        EXPECT_EQ(recorder.messages, c.messages);
        EXPECT_EQ(stone.symmetry, c.want_symmetry) << c.symmetry;
        EXPECT_EQ(stone.mirror, c.want_mirror) << c.symmetry;
        EXPECT_EQ(stone.gear_teeth, c.want_gear) << c.gear;
        EXPECT_EQ(stone.refractive_index, c.want_refractive_index) << c.refractive_index;
        // Read in every row, so a refused setting does not stop the reader before the end of the
        // trailer.
        EXPECT_EQ(stone.bottom_index, 7);
    }
}

// What the stone holds after a file that ends after n bytes, by the region
// that n falls in.
TEST_F(ProjectFile, FileCutShortAtEveryByte)
{
    Stone sample;
    add_facet_with_ring(sample, 0.5, 0.25, 1, 1, "ab", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    add_facet_with_ring(sample, -1, 0.125, -2, 4, nullptr, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    sample.symmetry = 5;
    sample.mirror = 0;
    sample.gear_teeth = 72;
    sample.refractive_index = 1.76;
    sample.bottom_index = 9;
    ASSERT_EQ(save_project(sample, path), 0);
    const std::string whole = read_file(path);
    // The first record ends at 33 + 2 + 84 = 119 and the second at 119 + 33 + 84 = 236; with the
    // trailer the file has 268 bytes.
    const size_t first_end = 33 + 2 + 3 * 28, second_end = first_end + 33 + 3 * 28;
    ASSERT_EQ(whole.size(), second_end + 32);

    for (size_t n = 0; n <= whole.size(); n++) {
        write_file(path, whole.substr(0, n));
        Stone stone;
        add_facet_with_ring(stone, 0, 0, 3, 1, "old", {});  // must be replaced
        Recorder recorder;
        recorder.attach(stone);
        restore_project(stone, path);
        SCOPED_TRACE("cut after " + std::to_string(n) + " bytes");

        // Part of the marker cannot be told from part of a facet record.
        bool in_record = (n > 0 && n < first_end) || (n > first_end && n < second_end) ||
                         (n > second_end && n < second_end + 8);
        // A cut between records or after the whole marker is silent: n = 0, 119, 236 and 244 to
        // 268 give no message. From 237 to 243 only part of the marker is there, which reads as a
        // broken record.
        if (in_record)
            EXPECT_EQ(recorder.messages, std::vector<std::string>{"fread() error in restore()"});
        else
            EXPECT_TRUE(recorder.messages.empty());

        // A cut exactly at a record's end counts towards the next one: n = 119 gives start 119, no
        // bytes into the second record and one complete facet.
        size_t start = n < first_end ? 0 : n < second_end ? first_end : second_end;
        size_t into = n - start;  // bytes of the record being read
        int complete = start == 0 ? 0 : start == first_end ? 1 : 2;
        // The facet joins the stone once its three coefficients, 24 bytes, are read, so a cut
        // further on keeps it with whatever else had arrived.
        bool partial_kept = in_record && into >= 24;
        ASSERT_EQ(stone.facet_count, complete + (partial_kept ? 1 : 0));
        if (partial_kept) {
            const Facet& f = *stone.last;
            int name_length = complete == 0 ? 2 : 0;
            // Corners begin after 24 + 4 + 1 = 29 bytes and the name. For n = 100 in the first
            // record, 100 - 31 = 69 bytes hold two whole corners; the 13 bytes of the third do not
            // count.
            size_t corner_bytes = into > 29u + name_length ? into - 29 - name_length : 0;
            EXPECT_EQ(corners_of(f).size(), std::min<size_t>(corner_bytes / 28, 3));
            // A tier not read leaves the tier that append_facet gave.
            int tier_before = complete == 0 ? 0 : 2;
            // The tier needs bytes 24 to 27. Without them the first facet has 0, because loading
            // starts the counter afresh in spite of the old facet, and the second has 2, one above
            // the first record's tier 1.
            EXPECT_EQ(f.tier, into >= 28 ? (complete == 0 ? 1 : 4) : tier_before);
        }

        size_t trailer = n >= second_end ? n - second_end : 0;
        // Each setting takes effect as soon as its own bytes are complete. With 18 bytes of
        // trailer, symmetry and mirror come from the file while the gear stays at 64, its last
        // bytes being absent.
        EXPECT_EQ(stone.symmetry, trailer >= 12 ? 5 : 8);
        EXPECT_EQ(stone.mirror, trailer >= 16 ? 0 : 1);
        EXPECT_EQ(stone.gear_teeth, trailer >= 20 ? 72 : 64);
        EXPECT_EQ(stone.refractive_index, trailer >= 28 ? 1.76 : 1.54);
        EXPECT_EQ(stone.bottom_index, trailer == 32 ? 9 : 0);
    }
}

TEST_F(ProjectFile, MoreFacetsThanTheCountsHoldKeepsTheFirst32767)
{
    // 450 copies of a stone's records, 32 850 facets in all.
    Stone brilliant;
    designs::round_brilliant(brilliant);
    ASSERT_EQ(save_project(brilliant, path), 0);
    std::string whole = read_file(path);
    const size_t trailer = 32;
    std::string records = whole.substr(0, whole.size() - trailer), file;
    for (int i = 0; i < 450; i++)
        file += records;
    // The original trailer goes back on the end, so the number of records is the only thing out of
    // order in the file.
    write_file(path, file + whole.substr(whole.size() - trailer));

    Stone stone;
    Recorder recorder;
    recorder.attach(stone);
    restore_project(stone, path);
    EXPECT_EQ(recorder.messages, std::vector<std::string>{"Too many facets in restore()"});
    EXPECT_EQ(stone.facet_count, INT16_MAX);
    // Counts the list itself, to show that the facet beyond the limit was left out of it and not
    // merely out of facet_count.
    int listed = 0;
    for (const Facet* f = stone.first; f; f = f->next)
        listed++;
    EXPECT_EQ(listed, INT16_MAX);
    EXPECT_GT(stone.sloped_count, 0);
}

TEST_F(ProjectFile, RefusalsKeepWhatWasReadBefore)
{
    struct Case {
        const char* what;
        // Goes between a good facet and a complete trailer, so each case shows what is kept from
        // before the fault and that nothing after it is read.
        std::string second_record;
        std::string message;
        // A refused plane keeps its facet out altogether. A refused name leaves the facet in with
        // an empty name and no corners, and a refused corner leaves those read before it.
        int corners_of_second;  // -1: the second facet is not in the stone
    } cases[] = {
        {"name of 80", Bytes().facet_head(0, 0, -1, 2).byte(80).text(std::string(80, 'x')).i32(0).s,
         "80 > 79 characters", 0},
        {"name of 255", Bytes().facet_head(0, 0, -1, 2).byte(255).s, "255 > 79 characters", 0},
        {"NaN plane", Bytes().facet_head(NAN, 0, -1, 2).byte(0).i32(0).s,
         "Invalid facet plane in restore()", -1},
        {"infinite plane", Bytes().facet_head(0, -INFINITY, -1, 2).byte(0).i32(0).s,
         "Invalid facet plane in restore()", -1},
        {"zero plane", Bytes().facet_head(0, 0, 0, 2).byte(0).i32(0).s,
         "Invalid facet plane in restore()", -1},
        {"plane beyond 1e12", Bytes().facet_head(0, 2e12, -1, 2).byte(0).i32(0).s,
         "Invalid facet plane in restore()", -1},
        {"corner beyond 1e12",
         Bytes().facet_head(0, 0, -1, 2).byte(0).corner(0, 0, -1).corner(1e13, 0, -1).i32(0).s,
         "Invalid corner in restore()", 1},
        {"NaN corner",
         Bytes().facet_head(0, 0, -1, 2).byte(0).corner(0, 0, -1).corner(1, NAN, -1).i32(0).s,
         "Invalid corner in restore()", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file;
        file.facet_head(0, 0, 1, 1).byte(0).corner(0, 0, 1).corner(1, 0, 1).corner(0, 1, 1).i32(0);
        file.text(c.second_record);
        // 3 and 48 differ from a new stone's 8 and 64, so a reader that went on past the refusal
        // would be noticed below.
        file.f64(END_OF_FACETS).i32(3).i32(0).i32(48).f64(1.6).i32(1);
        write_file(path, file.s);
        Stone stone;
        Recorder recorder;
        recorder.attach(stone);
        restore_project(stone, path);
        EXPECT_EQ(recorder.messages, std::vector<std::string>{c.message});
        ASSERT_EQ(stone.facet_count, c.corners_of_second < 0 ? 1 : 2);
        EXPECT_EQ(corners_of(*stone.first).size(), 3u);
        if (c.corners_of_second >= 0) {
            EXPECT_EQ(stone.last->name, "");
            EXPECT_EQ(corners_of(*stone.last).size(), size_t(c.corners_of_second));
        }
        EXPECT_EQ(stone.symmetry, 8);  // the trailer is not reached
        EXPECT_EQ(stone.gear_teeth, 64);
        for (const Facet* f = stone.first; f; f = f->next)
            EXPECT_TRUE(std::isfinite(f->a) && std::isfinite(f->b) && std::isfinite(f->c));
    }
}

TEST_F(ProjectFile, AnyCornerMarkOtherThanOneEndsTheCornerList)
{
    // The 7 ends the first facet's corners; the second record follows at once.
    write_file(path, Bytes()
                         .facet_head(0, 0, 1, 1)
                         .byte(0)
                         .corner(0, 0, 1)
                         .corner(1, 0, 1)
                         .i32(7)
                         .facet_head(0, 0, -1, 3)
                         .byte(1)
                         .text("p")
                         .i32(0)
                         .facet_head(1, 0, 0, 2)
                         .byte(0)
                         .i32(0)
                         .s);
    Stone stone;
    Recorder recorder;
    recorder.attach(stone);
    restore_project(stone, path);
    EXPECT_TRUE(recorder.messages.empty());
    ASSERT_EQ(stone.facet_count, 3);
    EXPECT_EQ(corners_of(*stone.first).size(), 2u);
    // The name comes out right only if the reader took the 7 as a whole four-byte mark and began
    // the next record on the byte after it.
    EXPECT_EQ(stone.first->next->name, "p");
    // One above the highest tier, 3, not above the last one read, 2.
    EXPECT_EQ(stone.tier_counter, 4);  // tiers 1, 3, 2
}

TEST_F(ProjectFile, MissingFileOrOneThatIsNoFileLeavesTheStoneAsItWas)
{
    // A directory read as an empty file; a FIFO waited for a writer for ever
    // (the alarm ends the test instead).
    const std::string missing = dir + "/missing.bin", folder = dir + "/folder",
                      fifo = dir + "/fifo.bin";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {missing, folder, fifo}) {
        Stone stone;
        build_sample(stone);
        Recorder recorder;
        recorder.attach(stone);
        alarm(10);
        restore_project(stone, name);
        alarm(0);
        EXPECT_EQ(recorder.messages, std::vector<std::string>{"Cannot open " + name});
        EXPECT_EQ(stone.facet_count, 3);
        // Still the 5 that build_sample() set. A load that had begun would have derived the
        // counter anew, so the stone is not touched until the file is known to be usable.
        EXPECT_EQ(stone.tier_counter, 5);
        EXPECT_EQ(stone.gear_teeth, -96);
    }
}

TEST_F(ProjectFile, SaveThatCannotOpenReportsIt)
{
    Stone stone;
    Recorder recorder;
    recorder.attach(stone);
    std::string nowhere = dir + "/no-such-folder/design.bin";
    EXPECT_EQ(save_project(stone, nowhere), 1);
    EXPECT_EQ(recorder.messages, std::vector<std::string>{"Cannot open " + nowhere});
    EXPECT_EQ(save_project(stone, dir), 1);  // a directory
    // Neither failed save may leave a temporary file behind.
    EXPECT_TRUE(files_in_dir().empty());
}

TEST_F(ProjectFile, SaveReplacesTheFileKeepingItsModeAndLinks)
{
    Stone stone;
    build_sample(stone);
    write_file(path, "old contents");
    // Set explicitly, since the mode of a newly created file would depend on the umask.
    chmod(path.c_str(), 0640);
    std::string link = dir + "/link.bin";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(save_project(stone, link), 0);

    struct stat info;
    // lstat() looks at the link itself and the stat() below at the file it names: the save must go
    // through the link, not put a plain file in its place.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Three records of 33, 10 characters in "table" and "culet", 3 + 4 corners of 28 and the
    // trailer of 32 make 337 bytes.
    EXPECT_EQ(read_file(path).size(), 3 * 33u + 10 + 7 * 28 + 32);
    EXPECT_EQ(files_in_dir().size(), 2u);  // no temporary file is left
}

TEST_F(ProjectFile, SaveReplacesAFileWhoseNameFillsTheDirectoryEntry)
{
    // The temporary file beside it must still have a name the system takes.
    Stone stone;
    build_sample(stone);
    // The name has 254 characters, one short of the 255 that Linux file systems commonly allow, so
    // a temporary name made by adding a suffix of two or more would be too long.
    const std::string long_path = dir + "/" + std::string(250, 'g') + ".orl";
    write_file(long_path, "old contents");
    ASSERT_EQ(save_project(stone, long_path), 0);
    EXPECT_EQ(read_file(long_path).size(), 3 * 33u + 10 + 7 * 28 + 32);
    EXPECT_EQ(files_in_dir().size(), 1u);  // no temporary file is left
}

TEST_F(ProjectFile, DeviceIsWrittenDirectly)
{
    Stone stone;
    build_sample(stone);
    EXPECT_EQ(save_project(stone, "/dev/null"), 0);

    Recorder recorder;
    recorder.attach(stone);
    // Opening /dev/full succeeds but writing to it fails for lack of space. A device has no old
    // contents to keep, so the second message differs from the one for a full file system.
    EXPECT_EQ(save_project(stone, "/dev/full"), 1);
    EXPECT_EQ(recorder.messages,
              (std::vector<std::string>{"Error writing file", "/dev/full corrupt!"}));
}

// A small file system of its own shows a save that runs out of room.
TEST_F(ProjectFile, FullFileSystemLeavesTheOldFileIntact)
{
    std::string mount_point = dir + "/small";
    mkdir(mount_point.c_str(), 0700);
    // Mounting needs privileges that an ordinary user lacks, so the test is skipped there instead
    // of failing.
    if (mount("orlith-test", mount_point.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP()
            << "cannot mount a small file system here (the /dev/full case covers the messages)";
    std::string target = mount_point + "/design.bin";
    write_file(target, "the old design");
    // Written after the target, so the old design is already in place when the filler takes up the
    // remaining room.
    write_file(mount_point + "/filler", std::string(16 * 1024, 'f'));

    Stone stone;
    // Each record takes 33 + 1 + 84 = 118 bytes, so the design needs 200 * 118 + 32 = 23632, more
    // than the whole 16384 of the file system.
    for (int i = 0; i < 200; i++)
        add_facet_with_ring(stone, 1, i, 1, 1, "x", {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
    Recorder recorder;
    recorder.attach(stone);
    // The checks from here on are EXPECT, not ASSERT, so that a failure does not skip the umount()
    // at the end; a file system still mounted would keep TearDown() from removing the directory.
    EXPECT_EQ(save_project(stone, target), 1);
    EXPECT_EQ(recorder.messages,
              (std::vector<std::string>{"Error writing file", target + " kept as it was"}));
    EXPECT_EQ(read_file(target), "the old design");

    EXPECT_EQ(files_in(mount_point).size(), 2u);  // design.bin and filler, no temporary file
    umount(mount_point.c_str());
}

}  // namespace
