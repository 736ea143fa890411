// The cutting commands: angle and index typed or taken from a facet, the
// point commands whose point the post-command steps offer for the next facet,
// the index gear, symmetry and refractive index, and the vector between the
// last two points.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/commands.h"
#include "listing/listing.h"

// Answers beyond these make no design a cutter could use, and the larger ones
// would overflow the 16-bit settings or the facet counters.
constexpr double MAX_INDEX = 32767;     // gear teeth, the largest gear there can be
constexpr double MAX_COORDINATE = 1e4;  // stone units; a design is about 1 across
constexpr double MAX_UNIT = 1e6;        // units per stone unit for v and V
// A plane with |c| below this meets the z axis beyond 1000 stone units or
// never: it has no z intercept to offer.
constexpr double NO_Z_INTERCEPT_C = 0.001;

// ---- answers -----------------------------------------------------------------
// The prompt reads one word; these turn it into a number as "%lf" and "%d"
// would, but keep apart an answer that gives no value (Enter, Esc, blanks
// only, a word that is no number) from one out of range, which is refused
// with a message. Either way the caller's value stays as it was.

// Asks a question answered by a word; false for no answer.
bool ask_word(const char* prompt, std::string& word)
{
    ask(prompt, word);
    return word != NO_ANSWER_TEXT;
}

static Answer out_of_range(double low, double high)
{
    show_message(range_message(low, high).c_str());
    return REFUSED;
}

// Asks prompt and reads a real number, of any size, into value.
Answer read_real(const char* prompt, double& value)
{
    std::string word;
    if (!ask_word(prompt, word))
        return NO_VALUE;
    char* end = nullptr;
    double x = std::strtod(word.c_str(), &end);
    if (end == word.c_str())
        return NO_VALUE;
    value = x;
    return GIVEN;
}

// Asks prompt and reads a real number in [low, high] into value.
static Answer ask_real(const char* prompt, double low, double high, double& value)
{
    double x = 0;
    Answer answer = read_real(prompt, x);
    if (answer != GIVEN)
        return answer;
    if (!std::isfinite(x) || x < low || x > high)
        return out_of_range(low, high);
    value = x;
    return GIVEN;
}

// The word is read as a real number and truncated, so a huge one cannot
// wrap round.
Answer ask_whole(const char* prompt, long low, long high, long& value)
{
    double x = 0;
    Answer answer = ask_real(prompt, low, high, x);
    if (answer == GIVEN)
        value = static_cast<long>(x);
    return answer;
}

// ---- angle and index -----------------------------------------------------------

static void give_cut_input(Program& program, const CutInput& input)
{
    program.loop.cut_result = cut_input(program.stone, program.pending, input);
}

void angle_command(Program& program, int)
{
    double angle = 0;
    if (ask_real("Angle?", -90, 90, angle) != GIVEN)
        return;
    // A table or culet has no index of its own.
    if (angle == 0)
        give_cut_input(program, {.kind = CUT_INDEX, .index = 0});
    give_cut_input(program, {.kind = CUT_ANGLE, .angle = angle});
}

void index_command(Program& program, int)
{
    double index = 0;
    if (ask_real("Index?", -MAX_INDEX, MAX_INDEX, index) != GIVEN)
        return;
    give_cut_input(program, {.kind = CUT_INDEX, .index = index});
}

// The view under the cursor and the cursor's view coordinates in it.
static int cursor_in_view(const Program& program, ViewPoint& cursor)
{
    ModelPoint m = screen_to_model(program.loop.cursor_x, program.loop.cursor_y);
    cursor = view_point(m.view, m.point.x, m.point.y, m.point.z);
    return m.view;
}

// The facet under the cursor, or nullptr; point receives its point there.
Facet* facet_under_cursor(Program& program, Vec3* point)
{
    ViewPoint cursor{};
    int view = cursor_in_view(program, cursor);
    return findfct(program.stone, view, cursor.h, cursor.v, point);
}

// Erases and draws f again, so the user sees which facet was taken.
static void blink(const Facet& f)
{
    erase_facet(f);
    draw_facet(f);
}

void take_angle_command(Program& program, int)
{
    Facet* f = facet_under_cursor(program);
    if (!f)
        return;
    blink(*f);
    facet_label(program.stone, *f);
    give_cut_input(program, {.kind = CUT_ANGLE,
                             .angle = angle_and_index(program.stone, f->a, f->b, f->c).angle});
}

void jam_index_command(Program& program, int)
{
    Facet* f = facet_under_cursor(program);
    if (!f)
        return;
    blink(*f);
    give_cut_input(
        program, {.kind = CUT_INDEX, .index = static_cast<double>(facet_label(program.stone, *f))});
}

// ---- point commands -------------------------------------------------------------

static void offer_point(Program& program, Vec3 p)
{
    program.loop.new_point = {p.x, p.y, p.z, 1};
}

// Puts the cursor on the pen, where the picking just left it, and marks it.
static void crosshair_at_pen(Program& program)
{
    program.loop.cursor_x = display.pen_x;
    program.loop.cursor_y = display.pen_y;
    show_crosshair(program.loop.cursor_x, program.loop.cursor_y);
}

// Leaves the pen on the found point of the view: a dot there, and the place
// where the cursor is shown next.
static void pen_to(int view, ViewPoint at)
{
    select_view(view);
    view_move_to(at.h, at.v);
    view_line_to(at.h, at.v);
}

void edge_command(Program& program, int)
{
    ViewPoint cursor{};
    int view = cursor_in_view(program, cursor);
    Vec3 p{};
    ViewPoint at{};
    if (!edge_point(program.stone, view, cursor.h, cursor.v, p, at))
        return;
    pen_to(view, at);
    offer_point(program, p);
    crosshair_at_pen(program);
}

void meet_command(Program& program, int)
{
    ViewPoint cursor{};
    int view = cursor_in_view(program, cursor);
    ViewPoint at{};
    const Vec3* corner = meet_point(program.stone, view, cursor.h, cursor.v, at);
    if (!corner)
        return;
    pen_to(view, at);
    offer_point(program, *corner);
    crosshair_at_pen(program);
}

void facet_point_command(Program& program, int)
{
    Vec3 p{};
    Facet* f = facet_under_cursor(program, &p);
    if (!f)
        return;
    facet_label(program.stone, *f);
    offer_point(program, p);
    show_crosshair(program.loop.cursor_x, program.loop.cursor_y);
}

void pierce_command(Program& program, int)
{
    offer_point(program, screen_to_model(program.loop.cursor_x, program.loop.cursor_y).point);
    show_crosshair(program.loop.cursor_x, program.loop.cursor_y);
}

void query_point_command(Program& program, int)
{
    double x = 0, y = 0, z = 0;
    if (ask_real("X coordinate?", -MAX_COORDINATE, MAX_COORDINATE, x) != GIVEN ||
        ask_real("Y coordinate?", -MAX_COORDINATE, MAX_COORDINATE, y) != GIVEN ||
        ask_real("Z coordinate?", -MAX_COORDINATE, MAX_COORDINATE, z) != GIVEN)
        return;
    offer_point(program, {x, y, z});
}

void z_intercept_command(Program& program, int)
{
    Facet* f = facet_under_cursor(program);
    if (!f)
        return;
    blink(*f);
    if (std::fabs(f->c) < NO_Z_INTERCEPT_C) {
        show_message("Doesn't work with girdles.");
        return;
    }
    facet_label(program.stone, *f);
    offer_point(program, {0, 0, 1 / f->c});
}

// ---- cutting environment ----------------------------------------------------------

void gear_command(Program& program, int)
{
    Stone& stone = program.stone;
    long teeth = 0, bottom = 0;
    if (ask_whole("No. of teeth (negative no. for counter-clockwise)?", -SHRT_MAX, SHRT_MAX,
                  teeth) != GIVEN ||
        teeth == 0)
        return;
    // No answer here means bottom index 0; only a refused one cancels.
    Answer answer = ask_whole("Bottom index on screen?", SHRT_MIN, SHRT_MAX, bottom);
    if (answer == REFUSED)
        return;
    if (answer == NO_VALUE)
        bottom = 0;
    stone.gear_teeth = static_cast<int16_t>(teeth);
    stone.bottom_index = static_cast<int16_t>(bottom);
    redraw(stone, 1);
}

void symmetry_dialogue(Program& program)
{
    Stone& stone = program.stone;
    long degree = 0;
    if (ask_whole("Degree of radial symmetry?", 0, MAX_SYMMETRY, degree) != GIVEN)
        return;
    if (degree == 0) {
        stone.symmetry = 1;
        stone.mirror = 0;
        return;
    }
    stone.symmetry = static_cast<int16_t>(degree);
    // A yes-or-no question: only an answer beginning with y is yes.
    std::string word;
    ask_word("Mirror image (y for yes)?", word);
    stone.mirror = is_yes(word) ? 1 : 0;
    redraw(stone, 1);
}

void symmetry_command(Program& program, int)
{
    symmetry_dialogue(program);
}

void refractive_index_command(Program& program, int)
{
    Stone& stone = program.stone;
    char text[80];
    std::snprintf(text, sizeof text, "Ref. index (was %.2f)?", stone.refractive_index);
    double ri = 0;
    // An answer not above 0 keeps the old index without a word. Below 1 no
    // angle is critical: the arcsine would be undefined.
    if (read_real(text, ri) == GIVEN && ri > 0) {
        if (ri >= MIN_REFRACTIVE && ri <= MAX_REFRACTIVE)
            stone.refractive_index = ri;
        else
            out_of_range(MIN_REFRACTIVE, MAX_REFRACTIVE);
    }
    double critical = critical_angle_deg(stone.refractive_index);
    std::snprintf(text, sizeof text, "RI=%.2f, CA=%.2f", stone.refractive_index, critical);
    show_status(text);
}

// ---- vector between the last two points ---------------------------------------------

static void show_vector(Program& program)
{
    LoopState& loop = program.loop;
    const Vec3& w = loop.last_vector;
    loop.last_vector_length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    double k = loop.unit_scale;
    char text[160];
    std::snprintf(text, sizeof text, "dx dy dz dr = %.3f %.3f %.3f %.3f", k * w.x, k * w.y, k * w.z,
                  k * loop.last_vector_length);
    show_message(text);
    if (loop.last_vector_length == 0) {
        // Two equal points give no direction to measure.
        show_message("Zero length: no angle or index");
        return;
    }
    AngleIndex ai = angle_and_index(program.stone, w.x, w.y, w.z);
    double slope = 90 - std::fabs(ai.angle);
    if (ai.index == NO_INDEX)
        std::snprintf(text, sizeof text, "Angle = %.2f at any index", slope);
    else
        std::snprintf(text, sizeof text, "Angle = %.2f, Index = %.1f", slope, ai.index);
    show_message(text);
}

void vector_command(Program& program, int)
{
    show_vector(program);
}

void set_unit_command(Program& program, int)
{
    LoopState& loop = program.loop;
    show_vector(program);
    std::string which;
    if (!ask_word("Which length to set (x, y, z, r)?", which))
        return;
    double units = 0;
    if (ask_real("How many units long?", 0, MAX_UNIT, units) != GIVEN || units == 0)
        return;
    const Vec3& w = loop.last_vector;
    double length = 0;
    switch (which[0]) {
    case 'x':
    case 'X':
        length = std::fabs(w.x);
        break;
    case 'y':
    case 'Y':
        length = std::fabs(w.y);
        break;
    case 'z':
    case 'Z':
        length = std::fabs(w.z);
        break;
    case 'r':
    case 'R':
        length = loop.last_vector_length;
        break;
    default:
        break;
    }
    if (length == 0) {
        show_message("No such choice or length was zero");
        return;
    }
    loop.unit_scale = units / length;
}
