// The GDP3DA exchange format: a header, one line per facet, the vertex table
// and per facet the list of its vertex numbers. The import takes each polygon
// from the file as it stands and computes the plane from three of its corners.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/files.h"
#include "listing/listing.h"

// Corners closer than this (sum of coordinate differences) share a vertex number.
constexpr double SAME_VERTEX = 1e-6;
// A stone longer in x than this many times its width is normalised by its length.
constexpr double LONG_STONE = 1.5;
// Facet lists end with this number; the data ends with -1.
constexpr int END_OF_FACET = 999;
// A tier starts where c and the horizontal reach together change by more.
constexpr double NEW_TIER = 0.001;
// File coordinates beyond this are no stone (and would overflow the planes).
constexpr double FARTHEST_COORDINATE = 1e9;
// The extents' sentinel: no corner on that side.
constexpr double NO_CORNER = 1e10;

namespace {

// Writes a line of reals with the exponent letter D.
void put_reals(std::FILE* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void put_reals(std::FILE* out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string line = vformatted(fmt, args);
    va_end(args);
    std::replace_if(
        line.begin(), line.end(), [](char ch) { return ch == 'e' || ch == 'E'; }, 'D');
    std::fputs(line.c_str(), out);
}

// Crown facets are written first, the others after.
bool crown_pass(const Facet& f, int pass)
{
    return is_crown(f, GIRDLE_INCLUSIVE) == (pass == 0);
}

// Gives every corner of the facets with a polygon its vertex number, in the
// order the writer visits them (numbers), corners closer than SAME_VERTEX
// sharing one. Returns the table.
std::vector<Vec3> number_vertices(const Stone& stone, std::vector<int>& numbers)
{
    std::vector<Vec3> table;
    for (int pass = 0; pass < 2; pass++) {
        for (const Facet* f = stone.first; f; f = f->next) {
            if (!has_polygon(*f) || !crown_pass(*f, pass))
                continue;
            for (const Vec3& v : corners(*f)) {
                size_t k = 0;
                while (k < table.size() && std::fabs(table[k].x - v.x) +
                                                   std::fabs(table[k].y - v.y) +
                                                   std::fabs(table[k].z - v.z) >=
                                               SAME_VERTEX)
                    k++;
                if (k == table.size()) {
                    // Number 999 ends a facet's list: its slot holds a copy of
                    // the corner before it, which no list names.
                    if (k + 1 == END_OF_FACET) {
                        table.push_back(table.back());
                        k++;
                    }
                    table.push_back(v);
                }
                numbers.push_back(static_cast<int>(k));
            }
        }
    }
    return table;
}

// The normalising length: the half-width in y, or 2/3 of the half-length in x
// for a long stone, so that files come out about 10 units across.
double normal_length(const Extents& e)
{
    double s = (e.max_x - e.min_x) / (e.max_y - e.min_y) > LONG_STONE
                   ? std::max(e.max_x, -e.min_x) * 2 / 3
                   : std::max(e.max_y, -e.min_y);
    return std::isfinite(s) && s > 0 ? s : 1;
}

// The export's z origin: the bottom of the crown, or the lowest corner for a
// stone without crown facets, or 0 for a stone without sloped corners.
double z_reference(const Extents& e)
{
    if (e.crown_bottom < NO_CORNER)
        return e.crown_bottom;
    if (e.min_z < NO_CORNER)
        return e.min_z;
    return 0;
}

// A corner as the file gives it: about 10 units across, y mirrored, heights
// from the z reference.
Vec3 file_corner(const Vec3& v, double s, double z_ref)
{
    return {10 * v.x / s, -10 * v.y / s, 10 * (v.z - z_ref) / s};
}

// The largest share of the width by which the file's 8 digits move a corner
// from where the same corner, written with every digit, would be: the
// merging of nearby corners into one is the writer's, not the format's.
double corner_move(Stone& stone)
{
    const Extents e = stone_extents(stone);
    const double s = normal_length(e), z_ref = z_reference(e);
    const double width = stone_proportions(stone).width;
    auto moved = [](double x) { return std::strtod(formatted("%.8g", x).c_str(), nullptr) - x; };
    double most = 0;
    std::vector<int> numbers;
    for (const Vec3& corner : number_vertices(stone, numbers)) {
        const Vec3 w = file_corner(corner, s, z_ref);
        most = std::max(most, std::hypot(moved(w.x), moved(w.y), moved(w.z)) * s / 10);
    }
    return width > 0 ? most / width : 0;
}

}  // namespace

std::string gdp3da_precision_warning(Stone& stone)
{
    double moved = corner_move(stone);
    if (moved <= GDP3DA_HOLDS)
        return "";
    return formatted("GDP3DA keeps 8 significant digits: corners move by up to %.2g of the width",
                     moved);
}

void write_gdp3da(Stone& stone, std::FILE* out)
{
    int16_t bottom_index = stone.bottom_index;
    stone.bottom_index = static_cast<int16_t>(std::abs(stone.gear_teeth) / 2);

    // Facets without a polygon have no vertex list, so they get no facet line
    // either: the file then lists as many facets as it has lists.
    int facets = 0, index_lines = 0;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (has_polygon(*f)) {
            facets++;
            index_lines += ring_size(*f) + 2;
        }
    }
    Extents e = stone_extents(stone);
    double s = normal_length(e);
    // Heights are written from the z reference; tilts and indexes do not
    // depend on it, so the stone itself need not move.
    double z_ref = z_reference(e);
    std::vector<int> numbers;
    std::vector<Vec3> table = number_vertices(stone, numbers);

    std::fprintf(out, "%d,1,%d,0,%d\n", facets, static_cast<int>(table.size()), index_lines);
    std::fprintf(out, "0,%d\n", std::abs(stone.gear_teeth));
    for (int pass = 0; pass < 2; pass++) {
        for (const Facet* f = stone.first; f; f = f->next) {
            if (!has_polygon(*f) || !crown_pass(*f, pass))
                continue;
            put_reals(out, "%.7g,%g\n", facet_tilt(f->a, f->b, f->c),
                      index_of_azimuth(stone, facet_azimuth(f->a, f->b)));
        }
    }
    std::fprintf(out, "0,0,0,0,\"%s\"\n", stone.gear_teeth < 0 ? "CW" : "CCW");
    std::fputs("0,0,0,0,\"\"\n", out);
    std::fputs("0,0,0\n", out);
    for (const Vec3& v : table) {
        Vec3 w = file_corner(v, s, z_ref);
        put_reals(out, "%.8g,%.8g,%.8g\n", w.x, w.y, w.z);
    }
    std::fputs("0,0,0,0\n", out);
    std::fputs("0\n", out);
    const int* number = numbers.data();
    for (int pass = 0; pass < 2; pass++) {
        for (const Facet* f = stone.first; f; f = f->next) {
            if (!has_polygon(*f) || !crown_pass(*f, pass))
                continue;
            const int entry = *number;
            for (size_t k = ring_size(*f); k > 0; k--)
                std::fprintf(out, "%d\n", *number++ + 1);
            std::fprintf(out, "%d\n", entry + 1);
            std::fprintf(out, "%d\n", END_OF_FACET);
        }
    }
    std::fputs("-1\n", out);

    stone.bottom_index = bottom_index;
}

namespace {

// One import in progress: the stream, the number of the last line read and
// its text, and the result so far.
struct Reader {
    Stone& stone;
    std::FILE* in;
    int line = 0;
    std::string text;
    int result = GDP3DA_READ;
};

void complain(Reader& r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void complain(Reader& r, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string text = vformatted(fmt, args);
    va_end(args);
    r.stone.hooks.show_message(text.c_str());
}

// Says where the stream ended and marks the import damaged; false, for the
// readers to stop on.
bool ends_early(Reader& r)
{
    complain(r, "%d: File ends early", r.line);
    r.result = GDP3DA_DAMAGED;
    return false;
}

// Reads the next whole line; false at the end of the stream.
bool next_line(Reader& r)
{
    r.text.clear();
    int ch;
    while ((ch = std::getc(r.in)) != EOF && ch != '\n')
        r.text.push_back(static_cast<char>(ch));
    if (ch == EOF && r.text.empty())
        return false;
    r.line++;
    return true;
}

bool skip_lines(Reader& r, long long count)
{
    for (long long i = 0; i < count; i++)
        if (!next_line(r))
            return false;
    return true;
}

// Reads a vertex line, D exponents allowed, into stone coordinates.
bool read_vertex(Reader& r, Vec3& v)
{
    std::replace_if(
        r.text.begin(), r.text.end(), [](char ch) { return ch == 'D' || ch == 'd'; }, 'e');
    double x, y, z;
    if (std::sscanf(r.text.c_str(), "%lf,%lf,%lf", &x, &y, &z) != 3)
        return false;
    for (double value : {x, y, z})
        if (!(std::fabs(value) <= FARTHEST_COORDINATE))
            return false;
    v = {x / 10, -y / 10, z / 10};
    return true;
}

// Drops repeated neighbours and the closing repetition of the first number.
void compact(std::vector<int>& list)
{
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (!list.empty()) {
        auto again = std::find(list.begin() + 1, list.end(), list.front());
        list.erase(again, list.end());
    }
}

double determinant(const Vec3& p, const Vec3& q, const Vec3& s)
{
    return p.x * (q.y * s.z - q.z * s.y) - p.y * (q.x * s.z - q.z * s.x) +
           p.z * (q.x * s.y - q.y * s.x);
}

// The plane a*x + b*y + c*z = 1 through three corners of the list, tried at
// evenly spread positions. False when no choice gives one.
bool facet_plane(Reader& r, const std::vector<int>& list, const std::vector<Vec3>& vertices,
                 double plane[3])
{
    size_t n = list.size();
    size_t step = n / 3;
    for (size_t t = 0; t + 3 * step <= n; t++) {
        const Vec3& p = vertices[list[t]];
        const Vec3& q = vertices[list[t + step]];
        const Vec3& s = vertices[list[t + 2 * step]];
        double d = determinant(p, q, s);
        if (d != 0) {
            plane[0] = determinant({1, p.y, p.z}, {1, q.y, q.z}, {1, s.y, s.z}) / d;
            plane[1] = determinant({p.x, 1, p.z}, {q.x, 1, q.z}, {s.x, 1, s.z}) / d;
            plane[2] = determinant({p.x, p.y, 1}, {q.x, q.y, 1}, {s.x, s.y, 1}) / d;
            if (plane_is_sound(plane[0], plane[1], plane[2]))
                return true;
        }
        complain(r, "%d: Pts. co-linear on try %d", r.line, static_cast<int>(t + 1));
    }
    return false;
}

// Appends the facet with its polygon from the vertex table.
void append_read_facet(Stone& stone, const double plane[3], const std::vector<int>& list,
                       const std::vector<Vec3>& vertices)
{
    append_facet(stone, plane[0], plane[1], plane[2], nullptr);
    Facet* f = stone.last;
    for (int k : list)
        append_corner(*f, vertices[k]);
}

// Planes are computed about a point halfway up the axis, inside any stone
// round the axis: the file's own origin can lie on a facet (a table at the
// girdle exported with its crown bottom at z = 0), which no a*x + b*y + c*z = 1
// plane holds.
double mid_height(const std::vector<Vec3>& vertices)
{
    if (vertices.size() < 2)
        return 0;
    auto [low, high] = std::minmax_element(vertices.begin() + 1, vertices.end(),
                                           [](const Vec3& p, const Vec3& q) { return p.z < q.z; });
    return (low->z + high->z) / 2;
}

// Makes the widest horizontal reach from the axis 1.
void rescale_read_stone(Stone& stone)
{
    Extents e = stone_extents(stone);
    double m = std::max({e.max_x, -e.min_x, e.max_y, -e.min_y});
    if (!(m > 0) || m >= NO_CORNER || !std::isfinite(1 / m))
        m = 1;
    scale_stone(stone, uniform_scaling(1 / m));
}

// The header's counts: of facets, of the lines after the direction line, the
// highest vertex number and of the lines after the vertex table.
struct Header {
    long long facets, skip_after_direction, highest_vertex, skip_after_vertices;
};

// The counts, the gear and its direction, up to the vertex table. False when
// the rest cannot be read: not a GDP3DA file, bad counts or an early end.
// A bad number of teeth marks the import damaged and reading goes on.
bool read_header(Reader& r, Header& h)
{
    long long unused;
    if (!next_line(r) ||
        std::sscanf(r.text.c_str(), "%lld,%lld,%lld,%lld,%lld", &h.facets, &h.skip_after_direction,
                    &h.highest_vertex, &h.skip_after_vertices, &unused) != 5) {
        complain(r, "%d: Not a GDP3DA file", std::max(r.line, 1));
        r.result = GDP3DA_DAMAGED;
        return false;
    }
    // Line numbers are ints: no file has more lines than they count.
    auto bad = [](long long count) { return count < 0 || count > INT_MAX; };
    if (bad(h.facets) || bad(h.skip_after_direction) || bad(h.highest_vertex) ||
        bad(h.skip_after_vertices) || h.facets > INT16_MAX - r.stone.facet_count) {
        complain(r, "%d: Bad counts", r.line);
        r.result = GDP3DA_DAMAGED;
        return false;
    }
    if (!next_line(r))
        return ends_early(r);
    Stone& stone = r.stone;
    int teeth = 0;
    if (std::sscanf(r.text.c_str(), "%*d,%d", &teeth) == 1 && teeth != 0 && teeth <= INT16_MAX &&
        teeth >= -INT16_MAX) {
        stone.gear_teeth = static_cast<int16_t>(teeth);
    } else {
        complain(r, "%d: Bad number of teeth", r.line);
        r.result = GDP3DA_DAMAGED;
    }
    stone.bottom_index = static_cast<int16_t>(stone.gear_teeth / 2);

    if (!skip_lines(r, h.facets) || !next_line(r))
        return ends_early(r);
    char direction[64] = "";
    std::sscanf(r.text.c_str(), "%*f,%*f,%*f,%*f,\"%63s", direction);
    if (std::string(direction) != "CCW\"")
        stone.gear_teeth = static_cast<int16_t>(-stone.gear_teeth);
    return skip_lines(r, h.skip_after_direction) || ends_early(r);
}

// The vertex table, numbers 0 to the highest, in stone coordinates, and the
// lines after it. False after a message when a vertex is bad or missing.
bool read_corners(Reader& r, const Header& h, std::vector<Vec3>& vertices)
{
    for (long long k = 0; k <= h.highest_vertex; k++) {
        Vec3 v;
        if (!next_line(r))
            return ends_early(r);
        if (!read_vertex(r, v)) {
            complain(r, "%d: Bad vertex", r.line);
            r.result = GDP3DA_DAMAGED;
            return false;
        }
        vertices.push_back(v);
    }
    return skip_lines(r, h.skip_after_vertices + 2) || ends_early(r);
}

// What reading one facet's vertex list ended with.
enum ListEnd : int {
    LIST_DONE = 0,     // the end-of-facet number
    LIST_MINUS_1 = 1,  // the end of the data inside the list
    LIST_STOP = 2,     // an early end or a line that is no number
};

// The vertex numbers of one facet up to its end number; out_of_range set when
// a number names no vertex.
ListEnd read_list(Reader& r, const Header& h, long long facet, std::vector<int>& list,
                  bool& out_of_range)
{
    list.clear();
    out_of_range = false;
    for (;;) {
        int number;
        if (!next_line(r)) {
            ends_early(r);
            return LIST_STOP;
        }
        if (std::sscanf(r.text.c_str(), "%d", &number) != 1) {
            complain(r, "%d: Bad vertex number", r.line);
            r.result = GDP3DA_DAMAGED;
            return LIST_STOP;
        }
        if (number == END_OF_FACET)
            return LIST_DONE;
        if (number == -1) {
            complain(r, "%d: -1 on facet %d/%d", r.line, static_cast<int>(facet),
                     static_cast<int>(h.facets));
            return LIST_MINUS_1;
        }
        if (number < 0 || number > h.highest_vertex)
            out_of_range = true;
        list.push_back(number);
    }
}

// One facet from its vertex list, in a tier of its own where its c and
// horizontal reach differ from the facet before.
void add_read_facet(Reader& r, const std::vector<int>& list, const std::vector<Vec3>& vertices,
                    double& previous_c, double& previous_reach)
{
    Stone& stone = r.stone;
    double plane[3];
    if (!facet_plane(r, list, vertices, plane)) {
        complain(r, "%d: Can't make facet", r.line);
        return;
    }
    double reach = std::hypot(plane[0], plane[1]);
    bool new_tier = std::fabs(plane[2] - previous_c) + std::fabs(reach - previous_reach) > NEW_TIER;
    if (new_tier)
        stone.tier_counter++;
    previous_c = plane[2];
    previous_reach = reach;
    append_read_facet(stone, plane, list, vertices);
    if (new_tier)
        stone.last->name = std::to_string(stone.tier_counter);
}

// The facets' vertex lists and the -1 after them; the stone then goes back
// to the file's z origin and is rescaled.
void read_facets(Reader& r, const Header& h, std::vector<Vec3>& vertices)
{
    Stone& stone = r.stone;
    // Facets already in the stone move into the same frame for the while.
    double z_mid = mid_height(vertices);
    if (!translate_z(stone, z_mid))
        z_mid = 0;
    for (Vec3& v : vertices)
        v.z -= z_mid;

    stone.tier_counter = 0;
    double previous_c = 1e10, previous_reach = 1e10;
    ListEnd end = LIST_DONE;
    std::vector<int> list;
    for (long long facet = 1; facet <= h.facets && end == LIST_DONE; facet++) {
        bool out_of_range;
        end = read_list(r, h, facet, list, out_of_range);
        if (end == LIST_STOP)
            break;
        // A list that -1 ended is a facet still, the last.
        if (out_of_range) {
            complain(r, "%d: Vertex number outside 0...%lld, facet ignored", r.line,
                     h.highest_vertex);
            r.result = GDP3DA_DAMAGED;
            continue;
        }
        compact(list);
        if (list.size() < 3) {
            complain(r, "%d: %d-sided facet ignored", r.line, static_cast<int>(list.size()));
            continue;
        }
        add_read_facet(r, list, vertices, previous_c, previous_reach);
    }
    if (end == LIST_DONE) {
        int number = 0;
        if (!next_line(r) || std::sscanf(r.text.c_str(), "%d", &number) != 1 || number != -1)
            complain(r, "No -1 found. More data than facets?");
    }
    // Back to the file's z origin where every plane can be written about it.
    translate_z(stone, -z_mid);
    rescale_read_stone(stone);
}

}  // namespace

int read_gdp3da(Stone& stone, std::FILE* in)
{
    if (!in)
        return GDP3DA_NO_STREAM;
    Reader r{stone, in, 0, {}, GDP3DA_READ};
    Header header;
    std::vector<Vec3> vertices;
    if (read_header(r, header) && read_corners(r, header, vertices))
        read_facets(r, header, vertices);
    stone.merge_distance = width_merge_distance(stone);
    return r.result;
}
