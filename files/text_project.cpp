// The text project file: gear, symmetry and refractive index lines, then one
// line per tier with its angle, index and distance. Reading re-cuts each tier.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "listing/listing.h"

constexpr int LINE_PIECE = 511;   // longer lines are read as several lines
constexpr size_t MAX_NAME = 79;   // what the binary file and the listing keep
// Below this |c| a tier is written by its distance along the girdle plane,
// where the z-intercept would be huge or missing.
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

static void write_tier_line(const Stone& stone, const Facet& f, FILE* stream)
{
    TierIndex tier = tier_index_and_name(stone, f);
    double r = std::sqrt(f.a * f.a + f.b * f.b + f.c * f.c);
    double theta = facet_tilt(f.a, f.b, f.c);
    double angle = theta * 360 / TWO_PI;
    if (angle > 90)
        angle -= 180;
    if (angle < -89) {  // nearly vertical, leaning out below the girdle
        angle = -angle;
        theta = -theta;
    }
    const char* code = "Z";
    double value = 1 / f.c;
    if (std::fabs(f.c) < STEEP_C) {
        code = "G";
        value = (1 / r) / std::fabs(std::sin(theta));
    }
    std::fprintf(stream, "a %6.2f i %6.2f %s %7.4f", angle, tier.index, code, value);
    if (!tier.name.empty())
        std::fprintf(stream, " n %s", tier.name.c_str());
    std::fputc('\n', stream);
}

void write_text_project(const Stone& stone, FILE* stream)
{
    std::fprintf(stream, "g %d %d\n", stone.gear_teeth, stone.bottom_index);
    std::fprintf(stream, "y %d %s\n", stone.symmetry, stone.mirror ? "y" : "n");
    std::fprintf(stream, "I %.2f\n", stone.refractive_index);
    for (const Facet* f = stone.first; f; f = f->next)
        if (!f->prev || f->prev->tier != f->tier)
            write_tier_line(stone, *f, stream);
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
    bool tier_cut = false;  // a tier has been cut by this read
    int refused = 0;        // lines whose numbers make no plane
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

static void read_gear(Stone& stone, const ReadState& state, const Tokens& tokens)
{
    int16_t number;
    // A gear of 0 teeth would leave every index undefined.
    if (tokens.size() > 1 && read_int(tokens[1], number) && number != 0)
        stone.gear_teeth = number;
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
    std::string name;
    if (starts_with(tokens, 6, 'n') && tokens.size() > 7)
        name = tokens[7].substr(0, MAX_NAME);

    char text[LINE_PIECE + 32];
    if (!std::isfinite(angle) || !std::isfinite(index) || !std::isfinite(value)) {
        std::snprintf(text, sizeof text, "Not a number: %s", line);
        refuse(stone, state, text);
        return;
    }
    double phi = (index - stone.bottom_index) * TWO_PI / stone.gear_teeth;
    double theta = angle * TWO_PI / 360;
    double d = tokens[4][0] == 'Z' ? std::cos(theta) * value : std::sin(theta) * value;
    if (stone.time_lapse && !state.tier_cut) {
        stone.hooks.redraw(1);
        state.tier_cut = true;
    }
    // cut_tier says why it refuses the plane.
    if (cut_tier(stone, phi, theta, d, name.empty() ? nullptr : name.c_str()) == ADD_REFUSED)
        state.refused++;
}

int read_text_project(Stone& stone, FILE* stream)
{
    ReadState state;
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
    return state.refused;
}
