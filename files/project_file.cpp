// The binary project file (also the backup file): one record per facet in list
// order, then the settings trailer. Every field is written and read on its own,
// little-endian, so the layout does not depend on the compiler's structs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "files/files.h"

constexpr int MAX_NAME = 79;  // longest name the reader accepts
constexpr const char* READ_ERROR = "fread() error in restore()";

// ---- writing ----------------------------------------------------------------

static void put_uint(std::string& out, uint64_t value, int size)
{
    for (int i = 0; i < size; i++)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

static void put_int32(std::string& out, int32_t value)
{
    put_uint(out, static_cast<uint32_t>(value), 4);
}

static void put_double(std::string& out, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put_uint(out, bits, 8);
}

static void write_facet(std::string& out, const Facet& f)
{
    put_double(out, f.a);
    put_double(out, f.b);
    put_double(out, f.c);
    put_int32(out, f.tier);
    // Longer names would be refused by the reader (and overflow the length byte).
    size_t length = std::min<size_t>(f.name.size(), MAX_NAME);
    out.push_back(static_cast<char>(length));
    out.append(f.name, 0, length);
    for (const Vec3& v : corners(f)) {
        put_int32(out, 1);
        put_double(out, v.x);
        put_double(out, v.y);
        put_double(out, v.z);
    }
    put_int32(out, 0);
}

std::string project_bytes(Stone& stone)
{
    clear_ray_hints(stone);
    std::string out;
    for (const Facet* f = stone.first; f; f = f->next)
        write_facet(out, *f);
    put_double(out, END_OF_FACETS);
    put_int32(out, stone.symmetry);
    put_int32(out, stone.mirror);
    put_int32(out, stone.gear_teeth);
    put_double(out, stone.refractive_index);
    put_int32(out, stone.bottom_index);
    return out;
}

int save_project(Stone& stone, const std::string& path)
{
    const std::string bytes = project_bytes(stone);
    OutputFile out = open_output(path);
    if (!out.stream) {
        stone.hooks.show_message(open_failure_text(out, path).c_str());
        return 1;
    }
    if (finish_output(out, bytes) != WRITE_DONE) {
        stone.hooks.show_message("Error writing file");
        stone.hooks.show_message(failed_write_text(out, path).c_str());
        return 1;
    }
    return 0;
}

// ---- reading ----------------------------------------------------------------

static uint64_t little_endian(const unsigned char* bytes, size_t size)
{
    uint64_t value = 0;
    for (size_t i = 0; i < size; i++)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

// Reads size bytes as a little-endian number; false when the file ends first.
static bool get_uint(FILE* in, uint64_t& value, size_t size)
{
    unsigned char bytes[8];
    if (std::fread(bytes, 1, size, in) != size)
        return false;
    value = little_endian(bytes, size);
    return true;
}

static bool get_int32(FILE* in, int32_t& value)
{
    uint64_t bits;
    if (!get_uint(in, bits, 4))
        return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(bits));
    return true;
}

static bool get_double(FILE* in, double& value)
{
    uint64_t bits;
    if (!get_uint(in, bits, 8))
        return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

// Reads the rest of a facet record whose plane is read: tier, name, corners.
// Returns the message that refuses the file, or an empty text.
static std::string read_facet_body(Stone& stone, FILE* in, Facet& f)
{
    int32_t tier;
    if (!get_int32(in, tier))
        return READ_ERROR;
    f.tier = static_cast<int16_t>(tier);
    // The next tier's number, as far as 16 bits go: cut_tier refuses beyond.
    if (stone.tier_counter <= f.tier)
        stone.tier_counter = static_cast<int16_t>(std::min(f.tier + 1, INT16_MAX));

    int length = std::fgetc(in);
    if (length == EOF)
        return READ_ERROR;
    if (length > MAX_NAME)
        return std::to_string(length) + " > 79 characters";
    if (length > 0) {
        std::string name(length, '\0');
        if (std::fread(name.data(), 1, length, in) != static_cast<size_t>(length))
            return READ_ERROR;
        f.name = std::move(name);
    }

    int32_t more;
    if (!get_int32(in, more))
        return READ_ERROR;
    while (more == 1) {
        double x, y, z;
        if (!get_double(in, x) || !get_double(in, y) || !get_double(in, z))
            return READ_ERROR;
        if (!corner_is_sound(x, y, z))
            return "Invalid corner in restore()";
        append_corner(f, {x, y, z});
        if (!get_int32(in, more))
            return READ_ERROR;
    }
    return "";
}

// Reads facet records up to the trailer marker or the end of the file.
// Returns true when the trailer follows.
static bool read_facets(Stone& stone, FILE* in, std::string& problem)
{
    for (;;) {
        unsigned char first[8];
        size_t got = std::fread(first, 1, sizeof first, in);
        if (got == 0)
            return false;  // an older file without trailer
        if (got < sizeof first) {
            // Older files end at a field boundary; this one was cut short.
            problem = READ_ERROR;
            return false;
        }
        uint64_t bits = little_endian(first, sizeof first);
        double a, b, c;
        std::memcpy(&a, &bits, sizeof a);
        if (a == END_OF_FACETS)
            return true;
        // A record cut short inside its plane has no plane to keep.
        if (!get_double(in, b) || !get_double(in, c)) {
            problem = READ_ERROR;
            return false;
        }
        if (!plane_is_sound(a, b, c)) {
            problem = "Invalid facet plane in restore()";
            return false;
        }
        // The facet counts are 16-bit.
        if (stone.facet_count == INT16_MAX) {
            problem = "Too many facets in restore()";
            return false;
        }
        append_facet(stone, a, b, c, nullptr);
        problem = read_facet_body(stone, in, *stone.last);
        if (!problem.empty())
            return false;
    }
}

// Reads the settings field by field, as far as the file goes. A gear of 0 keeps
// the gear and a symmetry of 0 becomes 1 without mirror, as the dialogues take
// them (both would divide by zero later); a symmetry or a refractive index the
// dialogues refuse keeps the old one (a refused symmetry its mirror too), with
// the dialogue's message in problems.
static void read_trailer(Stone& stone, FILE* in, std::vector<std::string>& problems)
{
    int32_t symmetry, mirror, gear;
    double refractive_index;
    if (!get_int32(in, symmetry))
        return;
    int16_t fold = static_cast<int16_t>(symmetry);
    bool take_mirror = fold > 0 && fold <= MAX_SYMMETRY;
    if (fold == 0) {
        stone.symmetry = 1;
        stone.mirror = 0;
    } else if (take_mirror) {
        stone.symmetry = fold;
    } else {
        problems.push_back(range_message(0, MAX_SYMMETRY));
    }
    if (!get_int32(in, mirror))
        return;
    if (take_mirror)
        stone.mirror = static_cast<int16_t>(mirror) != 0;
    if (!get_int32(in, gear))
        return;
    if (static_cast<int16_t>(gear) != 0)
        stone.gear_teeth = static_cast<int16_t>(gear);
    if (!get_double(in, refractive_index))
        return;
    if (refractive_index >= MIN_REFRACTIVE && refractive_index <= MAX_REFRACTIVE)
        stone.refractive_index = refractive_index;
    else
        problems.push_back(range_message(MIN_REFRACTIVE, MAX_REFRACTIVE));
    int32_t bottom;
    stone.bottom_index = get_int32(in, bottom) ? static_cast<int16_t>(bottom) : 0;
}

using InputFile = std::unique_ptr<FILE, int (*)(FILE*)>;

// Replaces the stone and the settings with what in holds, and closes it.
static int read_project(Stone& stone, InputFile in)
{
    clear_stone(stone);
    std::string problem;
    std::vector<std::string> problems;
    if (read_facets(stone, in.get(), problem))
        read_trailer(stone, in.get(), problems);
    in.reset();
    if (!problem.empty())
        problems.push_back(problem);
    // Later cuts merge as the stored polygons' width asks.
    stone.merge_distance = width_merge_distance(stone);
    for (const std::string& text : problems)
        stone.hooks.show_message(text.c_str());
    return problem.empty() ? PROJECT_RESTORED : PROJECT_REFUSED;
}

int restore_project(Stone& stone, const std::string& path)
{
    clear_ray_hints(stone);
    InputFile in(open_regular_file(path, "rb"), std::fclose);
    if (!in) {
        stone.hooks.show_message(("Cannot open " + printable(path)).c_str());
        return PROJECT_REFUSED;
    }
    return read_project(stone, std::move(in));
}

int restore_project_bytes(Stone& stone, const std::string& bytes)
{
    clear_ray_hints(stone);
    InputFile in(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"), std::fclose);
    if (!in) {
        stone.hooks.show_message("Cannot open the copy in memory");
        return PROJECT_REFUSED;
    }
    return read_project(stone, std::move(in));
}
