// The text project file: gear, symmetry and refractive index lines, then one
// line per tier with its angle, index and distance. Reading re-cuts each tier.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "listing/listing.h"

constexpr int LINE_PIECE = 511;  // longer lines are read as several lines
constexpr size_t MAX_NAME = 79;  // what the binary file and the listing keep
// Below this |c| of the unit normal a tier is written by its distance along
// the girdle plane, where the z-intercept would be huge or missing, and
// below this horizontal part by its z-intercept; the normal's, so that a
// stone scaled up writes its table by a z-intercept.
constexpr double STEEP_C = 0.1;

TierIndex tier_index_and_name(const Stone& stone, const Facet& facet)
{
    TierIndex result{9999, ""};
    for (const Facet* g = stone.first; g; g = g->next) {
        if (g->tier != facet.tier)
            continue;
        double index = index_of_azimuth(stone, facet_azimuth(g->a, g->b));
        if (!g->name.empty())
            return {index, g->name};
        result.index = std::min(result.index, index);
    }
    return result;
}

// A tier line's numbers as the reader takes them, into the cut they make.
struct TierCut {
    double phi, theta, d;
};

static TierCut tier_cut(const Stone& stone, double angle, double index, char code, double value)
{
    double theta = angle * TWO_PI / 360;
    return {(index - stone.bottom_index) * TWO_PI / stone.gear_teeth, theta,
            code == 'Z' ? std::cos(theta) * value : std::sin(theta) * value};
}

// The farthest facet's distance from the centre: the scale that says when two
// planes are one.
static double design_reach(const Stone& stone)
{
    double reach = 0;
    for (const Facet* f = stone.first; f; f = f->next)
        reach = std::max(reach, 1 / std::sqrt(f->a * f->a + f->b * f->b + f->c * f->c));
    return reach;
}

// A written plane may lie this far from its facet, in the unit normal and in
// distance as a share of the design's reach: far below what the cutting or
// a cutter can tell, far above the rounding of reading numbers back.
constexpr double SAME_PLANE = 1e-12;
// The share of it each of a tier line's numbers may take: the angle moves
// both the normal and the distance, the index the normal, the distance
// itself; what is left covers the copies' own rounding.
constexpr double NUMBER_SHARE = 0.25;

// What "%.*f" needs for the smallest double to hold its 17 digits.
constexpr double MOST_DECIMALS = 340;

// The value in the format of the grid a cutter's machine sets where that
// holds it within tolerance, else with the decimals that hold every value
// so, trailing zeros dropped. The digits follow from the tolerance, not from
// the value's last bits, so that a file written again is the same.
static std::string number_text(double value, const char* grid, double tolerance)
{
    std::string text = formatted(grid, value);
    if (std::fabs(std::strtod(text.c_str(), nullptr) - value) <= tolerance)
        return text;
    // Beyond 17 significant digits a double holds nothing more (a tolerance
    // of 0, from a stone without reach, asks for all of them).
    double decimals = std::ceil(-std::log10(2 * tolerance));
    if (value != 0)
        decimals = std::fmin(decimals, 16 - std::floor(std::log10(std::fabs(value))));
    decimals = std::isnan(decimals) ? 0 : std::clamp(decimals, 0.0, MOST_DECIMALS);
    text = formatted("%.*f", static_cast<int>(decimals), value);
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

// One line of the file: the facet's angle and index, and its distance as Z
// or G, with the name it carries.
struct TierLine {
    std::string text;  // without the name and the line end
    TierCut cut;       // what the reader cuts from the text
};

// False when a number is not finite: no reader would take the line back.
static bool tier_line(const Stone& stone, const Facet& f, double reach, TierLine& line)
{
    double index = index_of_azimuth(stone, facet_azimuth(f.a, f.b));
    double r = std::sqrt(f.a * f.a + f.b * f.b + f.c * f.c);
    double theta = facet_tilt(f.a, f.b, f.c);
    double angle = theta * 360 / TWO_PI;
    // A facet leaning out below the girdle keeps its negative angle: written
    // between 89 and 90 it would read back leaning out above it.
    if (angle > 90)
        angle -= 180;
    if (!std::isfinite(angle) || !std::isfinite(index))
        return false;
    // The distance as a z-intercept (Z) or along the girdle plane (G),
    // whichever holds it in fewer digits, Z on a tie.
    const double share = NUMBER_SHARE * SAME_PLANE;
    char code = 0;
    double value = 0;
    std::string value_text;
    for (char c : {'Z', 'G'}) {
        double slope = c == 'Z' ? std::fabs(f.c) / r : std::fabs(std::sin(theta));
        double v = c == 'Z' ? 1 / f.c : (1 / r) / std::fabs(std::sin(theta));
        if (slope < STEEP_C || !std::isfinite(v))
            continue;
        std::string text = number_text(v, "%7.4f", share * reach);
        if (!code || text.size() < value_text.size()) {
            code = c;
            value = v;
            value_text = text;
        }
    }
    if (!code)
        return false;
    // An angle's error moves the normal by itself and the distance by the
    // value times it; an index's the normal by at most its azimuth's.
    std::string angle_text =
        number_text(angle, "%6.2f", share * 360 / TWO_PI / std::fmax(1, std::fabs(value) / reach));
    std::string index_text =
        number_text(index, "%6.2f", share * std::abs(stone.gear_teeth) / TWO_PI);
    line.text = formatted("a %s i %s %c %s", angle_text.c_str(), index_text.c_str(), code,
                          value_text.c_str());
    line.cut = tier_cut(stone, std::strtod(angle_text.c_str(), nullptr),
                        std::strtod(index_text.c_str(), nullptr), code,
                        std::strtod(value_text.c_str(), nullptr));
    return true;
}

static bool same_plane(const Vec3& p, const Facet& f, double distance_tolerance)
{
    double rp = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    double rf = std::sqrt(f.a * f.a + f.b * f.b + f.c * f.c);
    double dx = p.x / rp - f.a / rf, dy = p.y / rp - f.b / rf, dz = p.z / rp - f.c / rf;
    return dx * dx + dy * dy + dz * dz < SAME_PLANE * SAME_PLANE &&
           std::fabs(1 / rp - 1 / rf) < distance_tolerance;
}

// The facets of rest that the cut makes, each once, under the settings of
// the stone; empty unless every plane of the cut is one of them.
static std::vector<size_t> facets_cut(const Stone& settings, const TierCut& cut,
                                      const std::vector<const Facet*>& rest, double tolerance)
{
    std::vector<size_t> found;
    for (const TierCopy& copy : tier_copies(settings, cut.phi, cut.theta, cut.d)) {
        size_t k = 0;
        while (k < rest.size() && (std::find(found.begin(), found.end(), k) != found.end() ||
                                   !same_plane(copy.plane, *rest[k], tolerance)))
            k++;
        if (k == rest.size())
            return {};
        found.push_back(k);
    }
    return found;
}

// The facet a set of the tier is written by: its named one, or the one at
// the lowest index.
static size_t generator_of(const Stone& stone, const std::vector<const Facet*>& rest)
{
    size_t best = 0;
    double lowest = 1e300;
    for (size_t k = 0; k < rest.size(); k++) {
        if (!rest[k]->name.empty())
            return k;
        double index = index_of_azimuth(stone, facet_azimuth(rest[k]->a, rest[k]->b));
        if (index < lowest) {
            lowest = index;
            best = k;
        }
    }
    return best;
}

// The symmetry and mirror a file's y line gives the lines after it.
struct Symmetry {
    int16_t symmetry, mirror;
    bool operator==(const Symmetry& o) const
    {
        return symmetry == o.symmetry && mirror == o.mirror;
    }
};

static std::string symmetry_line(Symmetry s)
{
    return formatted("y %d %s\n", s.symmetry, s.mirror ? "y" : "n");
}

// The settings under which the line cuts the most facets of rest, all of
// them when the settings in force do; found receives those facets.
static Symmetry best_symmetry(const Stone& stone, Symmetry now, const TierCut& cut,
                              const std::vector<const Facet*>& rest, double tolerance,
                              std::vector<size_t>& found)
{
    Stone settings;
    settings.gear_teeth = stone.gear_teeth;
    settings.bottom_index = stone.bottom_index;
    settings.symmetry = now.symmetry;
    settings.mirror = now.mirror;
    found = facets_cut(settings, cut, rest, tolerance);
    Symmetry best = now;
    for (int fold = 1; fold <= MAX_SYMMETRY && fold <= static_cast<int>(rest.size()) &&
                       found.size() < rest.size();
         fold++) {
        for (int16_t mirror : {1, 0}) {
            settings.symmetry = static_cast<int16_t>(fold);
            settings.mirror = mirror;
            std::vector<size_t> cut_here = facets_cut(settings, cut, rest, tolerance);
            if (cut_here.size() > found.size()) {
                found = cut_here;
                best = {settings.symmetry, mirror};
            }
        }
    }
    return best;
}

// The tier's facets as lines, a set at a time: each line cuts, under the
// symmetry it is written with, exactly facets of the tier. False when a
// number is not finite.
static bool write_tier(const Stone& stone, std::vector<const Facet*> rest, double reach,
                       Symmetry& now, std::string& text)
{
    while (!rest.empty()) {
        const size_t first = generator_of(stone, rest);
        const Facet& generator = *rest[first];
        TierLine line;
        if (!tier_line(stone, generator, reach, line))
            return false;
        std::vector<size_t> found;
        Symmetry symmetry = best_symmetry(stone, now, line.cut, rest, SAME_PLANE * reach, found);
        if (found.empty()) {  // a plane no 17 digits hold (a stone of extreme size): the line cuts
                              // its facet alone
            symmetry = {1, 0};
            found = {first};
        }
        if (!(symmetry == now))
            text += symmetry_line(symmetry);
        now = symmetry;
        text += line.text;
        if (!generator.name.empty())
            text += " n " + generator.name;
        text += "\n";
        std::sort(found.rbegin(), found.rend());
        for (size_t k : found)
            rest.erase(rest.begin() + static_cast<long>(k));
    }
    return true;
}

bool text_project_text(const Stone& stone, std::string& text)
{
    if (!std::isfinite(stone.refractive_index))
        return false;
    const Symmetry design = {stone.symmetry, stone.mirror};
    Symmetry now = design;
    text = formatted("g %d %d\n", stone.gear_teeth, stone.bottom_index) + symmetry_line(now) +
           "I " + number_text(stone.refractive_index, "%.2f", SAME_PLANE * stone.refractive_index) +
           "\n";
    const double reach = design_reach(stone);
    std::vector<int16_t> written;
    for (const Facet* f = stone.first; f; f = f->next) {
        if (std::find(written.begin(), written.end(), f->tier) != written.end())
            continue;
        written.push_back(f->tier);
        std::vector<const Facet*> tier;
        for (const Facet* g = f; g; g = g->next)
            if (g->tier == f->tier)
                tier.push_back(g);
        if (!write_tier(stone, tier, reach, now, text))
            return false;
    }
    if (!(now == design))
        text += symmetry_line(design);
    return true;
}

int write_text_project(const Stone& stone, FILE* stream)
{
    std::string text;
    if (!text_project_text(stone, text))
        return TEXT_OUT_OF_RANGE;
    std::fwrite(text.data(), 1, text.size(), stream);
    return TEXT_WRITTEN;
}

// ---- reading ----------------------------------------------------------------

using Tokens = std::vector<std::string_view>;

// Blanks, tabs and line ends separate tokens ('\r' so that files from other
// systems read the same).
static Tokens split(const char* line)
{
    Tokens tokens;
    const char* separators = " \t\r\n";
    for (const char* p = line; *p;) {
        p += std::strspn(p, separators);
        size_t length = std::strcspn(p, separators);
        if (length)
            tokens.emplace_back(p, length);
        p += length;
    }
    return tokens;
}

// Reads a whole number from the start of the token, as "%d" does; false when
// there is none. Numbers beyond a long give its largest or smallest.
static bool read_long(std::string_view token, long& value)
{
    std::string text(token);
    char* end;
    value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str();
}

// read_long, also false when the number does not fit the 16-bit settings.
static bool read_int(std::string_view token, int16_t& value)
{
    long number;
    if (!read_long(token, number) || number < INT16_MIN || number > INT16_MAX)
        return false;
    value = static_cast<int16_t>(number);
    return true;
}

// Reads a number from the start of the token, as "%lf" does.
static bool read_double(std::string_view token, double& value)
{
    std::string text(token);
    char* end;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str();
}

static bool starts_with(const Tokens& tokens, size_t i, char c)
{
    return i < tokens.size() && tokens[i][0] == c;
}

struct ReadState {
    bool tier_cut = false;    // a tier has been cut by this read
    int refused = 0;          // lines whose numbers make no plane
    int taken = 0;            // setting and tier lines whose numbers read
    bool count_only = false;  // tier lines are counted, not cut
};

static void refuse(Stone& stone, ReadState& state, const char* message)
{
    stone.hooks.show_message(message);
    state.refused++;
}

static void redraw_after_first_tier(Stone& stone, const ReadState& state)
{
    if (stone.time_lapse && state.tier_cut)
        stone.hooks.redraw(1);
}

static void read_gear(Stone& stone, ReadState& state, const Tokens& tokens)
{
    int16_t number;
    // A gear of 0 teeth would leave every index undefined.
    if (tokens.size() > 1 && read_int(tokens[1], number)) {
        state.taken++;
        if (number != 0)
            stone.gear_teeth = number;
    }
    if (tokens.size() > 2) {
        if (read_int(tokens[2], number))
            stone.bottom_index = number;
    } else {
        stone.bottom_index = 0;
    }
    redraw_after_first_tier(stone, state);
    char text[64];
    std::snprintf(text, sizeof text, "%d index %d bot", stone.gear_teeth, stone.bottom_index);
    stone.hooks.show_status(text);
}

static void read_refractive_index(Stone& stone, ReadState& state, const Tokens& tokens,
                                  const char* line)
{
    double value;
    if (tokens.size() < 2 || !read_double(tokens[1], value))
        return;
    state.taken++;
    if (!std::isfinite(value)) {
        char text[LINE_PIECE + 32];
        std::snprintf(text, sizeof text, "Not a number: %s", line);
        refuse(stone, state, text);
        return;
    }
    if (value < MIN_REFRACTIVE || value > MAX_REFRACTIVE) {
        refuse(stone, state, range_message(MIN_REFRACTIVE, MAX_REFRACTIVE).c_str());
        return;
    }
    stone.refractive_index = value;
    char text[64];
    std::snprintf(text, sizeof text, "R.I. = %.2f", value);
    stone.hooks.show_status(text);
}

static void read_symmetry(Stone& stone, ReadState& state, const Tokens& tokens)
{
    long fold;
    if (tokens.size() < 2 || !read_long(tokens[1], fold))
        return;
    state.taken++;
    if (fold < 0 || fold > MAX_SYMMETRY) {
        refuse(stone, state, range_message(0, MAX_SYMMETRY).c_str());
        return;
    }
    stone.symmetry = static_cast<int16_t>(fold);
    stone.mirror = 0;
    if (fold == 0) {  // as the symmetry dialogue takes it
        stone.symmetry = 1;
        return;
    }
    if (tokens.size() < 3)
        return;
    if (tokens[2][0] == 'y' || tokens[2][0] == 'Y')
        stone.mirror = 1;
    redraw_after_first_tier(stone, state);
    char text[64];
    std::snprintf(text, sizeof text, "%d-fold%s", stone.symmetry, stone.mirror ? ", mirror" : "");
    stone.hooks.show_status(text);
}

static void read_tier(Stone& stone, ReadState& state, const Tokens& tokens, const char* line)
{
    double angle, index, value;
    if (tokens.size() < 6 || !read_double(tokens[1], angle) || !starts_with(tokens, 2, 'i') ||
        !read_double(tokens[3], index) || !read_double(tokens[5], value))
        return;
    state.taken++;
    if (state.count_only)
        return;
    std::string name;
    if (starts_with(tokens, 6, 'n') && tokens.size() > 7)
        name = tokens[7].substr(0, MAX_NAME);

    char text[LINE_PIECE + 32];
    if (!std::isfinite(angle) || !std::isfinite(index) || !std::isfinite(value)) {
        std::snprintf(text, sizeof text, "Not a number: %s", line);
        refuse(stone, state, text);
        return;
    }
    const TierCut cut = tier_cut(stone, angle, index, tokens[4][0] == 'Z' ? 'Z' : 'G', value);
    if (stone.time_lapse && !state.tier_cut) {
        stone.hooks.redraw(1);
        state.tier_cut = true;
    }
    // cut_tier says why it refuses the plane.
    if (cut_tier(stone, cut.phi, cut.theta, cut.d, name.empty() ? nullptr : name.c_str()) ==
        ADD_REFUSED)
        state.refused++;
}

int read_text_project(Stone& stone, FILE* stream)
{
    int lines_taken;
    return read_text_project(stone, stream, lines_taken);
}

static void read_lines(Stone& stone, FILE* stream, ReadState& state)
{
    char line[LINE_PIECE + 1];
    while (std::fgets(line, sizeof line, stream)) {
        line[std::strcspn(line, "\n")] = '\0';
        if (stone.time_lapse) {
            std::string shown(line, std::strcspn(line, "\r"));
            stone.hooks.show_message(shown.c_str());
        }
        Tokens tokens = split(line);
        if (tokens.empty())
            continue;
        switch (tokens[0][0]) {
        case 'g':
            read_gear(stone, state, tokens);
            break;
        case 'I':
            read_refractive_index(stone, state, tokens, line);
            break;
        case 'y':
            read_symmetry(stone, state, tokens);
            break;
        case 'a':
            read_tier(stone, state, tokens, line);
            break;
        }
    }
    stone.hooks.show_status("");
}

int read_text_project(Stone& stone, FILE* stream, int& lines_taken)
{
    ReadState state;
    read_lines(stone, stream, state);
    fit_block(stone);
    lines_taken = state.taken;
    return state.refused;
}

int read_text_project_text(Stone& stone, const std::string& text)
{
    FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (!stream)
        return 1;
    int refused = read_text_project(stone, stream);
    std::fclose(stream);
    return refused;
}

int text_design_lines(FILE* stream)
{
    Stone settings;
    settings.hooks.show_message = [](const char*) {};  // a refused setting is no news here
    settings.time_lapse = 0;
    ReadState state;
    state.count_only = true;
    read_lines(settings, stream, state);
    return state.taken;
}
