// ---- transforms.cpp: X T r c x
// The whole stone moved or reshaped without cutting. Every transform is taken
// back, with a message and the backup left as it was, when it would leave a
// plane no facet can hold.
#include <cmath>
#include <functional>
#include <string>

#include "commands/commands.h"
#include "listing/listing.h"

namespace {

// Facets within this many degrees of horizontal or vertical have no tangent
// ratio worth changing.
constexpr double TAN_RATIO_LIMIT = 1;

// The flags of scale_stone for one code of the X question; the codes that
// change heights ask for two angles, the others for a fraction.
struct ScaleCode {
    char code;
    bool retier, sx, sy, top, bottom;
    bool asks_angles;
};
constexpr ScaleCode scale_codes[] = {
    {'a', 0, 1, 1, 1, 1, false}, {'x', 1, 1, 0, 0, 0, false}, {'y', 1, 0, 1, 0, 0, false},
    {'t', 0, 0, 0, 1, 0, true},  {'b', 0, 0, 0, 0, 1, true},  {'z', 0, 0, 0, 1, 1, true},
};

double tangent(double degrees)
{
    return std::tan(degrees * M_PI / 180);
}

// scale_stone with the code's flags.
bool scale_as(Stone& stone, const ScaleCode& code, double kx, double ky, double kz)
{
    return scale_stone(stone, {code.retier, code.sx, code.sy, code.top, code.bottom, kx, ky, kz});
}

// scale_stone by f on the axes the code chooses, after before_change; false,
// after "Bad scale factor", when the result would not be sound.
bool scale_by(Stone& stone, const ScaleCode& code, double f,
              const std::function<void()>& before_change)
{
    const auto scale = [&](Stone& s) { return scale_as(s, code, f, f, f); };
    const bool done = factor_is_sound(f) && transform_soundly(stone, scale, before_change);
    if (!done)
        show_message("Bad scale factor");
    return done;
}

// The code of the X question's answer, or nullptr.
const ScaleCode* scale_code(char letter)
{
    for (const ScaleCode& c : scale_codes)
        if (c.code == letter)
            return &c;
    return nullptr;
}

// Asks for the factor of the code; false for no answer or after a refusal.
bool ask_factor(const ScaleCode& code, double& f)
{
    const char* first = code.asks_angles ? "Old angle?" : "Numerator of scale factor?";
    const char* second = code.asks_angles ? "New angle?" : "Denominator of scale factor?";
    double p = 0, q = 0;
    if (read_real(first, p) != GIVEN || read_real(second, q) != GIVEN)
        return false;
    const bool bad = code.asks_angles ? p == 0 || q == 0 || p == 90 || q == 90 : p == 0 || q == 0;
    if (bad) {
        show_message("Bad scale factor");
        return false;
    }
    f = code.asks_angles ? tangent(q) / tangent(p) : p / q;
    return true;
}

// Whether the stone's centre, moved by d along the axis, stays inside the
// stone. Planes are written about the centre: one through it has no form
// a*x + b*y + c*z = 1, and one it passed would have the stone on its far side.
bool centre_stays_inside(const Stone& stone, int axis, double d)
{
    for (const Facet* f = stone.first; f; f = f->next) {
        const double coefficient = axis == 0 ? f->a : axis == 1 ? f->b : f->c;
        if (!(coefficient * d < 1))
            return false;
    }
    return true;
}

}  // namespace

ScaleDialogResult scale_dialog(Program& p)
{
    std::string answer;
    if (!ask_word("Code (all, top, bot, x, y, z)?", answer))
        return SCALE_NOT_DONE;
    const ScaleCode* code = scale_code(answer[0]);
    if (!code) {
        show_message("No such choice");
        return SCALE_NOT_DONE;
    }
    double f = 0;
    if (!ask_factor(*code, f))
        return SCALE_NOT_DONE;
    if (!scale_by(p.stone, *code, f, [&p] { save_backup(p); }))
        return SCALE_NOT_DONE;
    return code->retier ? SCALE_STRETCHED : SCALE_DONE;
}

void scale_command(Program& p, int)
{
    if (p.stone.facet_count <= 0) {
        show_message("No stone to scale");
        return;
    }
    if (waits_for_change(p))
        return;
    const ScaleDialogResult result = scale_dialog(p);
    if (result == SCALE_NOT_DONE)
        return;
    redraw(p.stone, 1);
    if (result == SCALE_STRETCHED)
        symmetry_dialogue(p);
}

void tan_ratio_side(Stone& stone, double old_angle, double new_angle,
                    const std::function<void()>& before_change)
{
    const ScaleCode& side = *scale_code(old_angle < 0 ? 'b' : 't');
    const double f = tangent(std::fabs(new_angle)) / tangent(std::fabs(old_angle));
    // A new angle of 0 gives the factor 0, which changes nothing.
    if (f == 0)
        before_change();
    else
        scale_by(stone, side, f, before_change);
}

void tan_ratio_command(Program& p, int)
{
    Stone& stone = p.stone;
    if (waits_for_change(p))
        return;
    Facet* f = facet_under_cursor(p);
    if (!f)
        return;
    facet_label(stone, *f);
    const double angle = angle_and_index(stone, f->a, f->b, f->c).angle;
    if (std::fabs(angle) < TAN_RATIO_LIMIT) {
        show_message("Can't tan ratio table or culet");
        return;
    }
    if (std::fabs(angle) > 90 - TAN_RATIO_LIMIT) {
        show_message("Can't tan ratio girdle");
        return;
    }
    double new_angle = 0;
    if (read_real(formatted("Angle was %.2f. New angle?", std::fabs(angle)).c_str(), new_angle) !=
        GIVEN)
        return;
    erase_facet(*f);
    tan_ratio_side(stone, angle, new_angle, [&p] {
        p.stone.saved = 0;
        save_backup(p);
    });
    redraw(stone, 1);
}

void rotate_in_view(Program& p, int view)
{
    double steps = 0, per_turn = 0;
    if (read_real("Rotate how many steps?", steps) != GIVEN ||
        read_real("Steps per revolution?", per_turn) != GIVEN)
        return;
    if (steps == 0 || per_turn == 0) {
        show_message("Bad rotation angle");
        return;
    }
    const double theta = TWO_PI * steps / per_turn;
    const auto rotate = [&](Stone& s) {
        rotate_stone(s, view, theta);
        return true;
    };
    if (!transform_soundly(p.stone, rotate, [&p] { save_backup(p); })) {
        show_message("Bad rotation angle");
        return;
    }
    redraw(p.stone, 1);
}

void rotate_command(Program& p, int)
{
    rotate_in_view(p, screen_to_model(p.loop.cursor_x, p.loop.cursor_y).view);
}

void centre_command(Program& p, int)
{
    std::string answer;
    if (!ask_word("Center x, y, or z?", answer))
        return;
    const Vec3 point = screen_to_model(p.loop.cursor_x, p.loop.cursor_y).point;
    int axis = 0;
    double value = 0;
    switch (answer[0]) {
    case 'x':
    case 'X':
        axis = 0;
        value = point.x;
        break;
    case 'y':
    case 'Y':
        axis = 1;
        value = point.y;
        break;
    case 'z':
    case 'Z':
        axis = 2;
        value = point.z;
        break;
    default:
        return;
    }
    if (value == 0) {
        show_message("Wrong view or already centerd.");
        return;
    }
    const auto centre = [&](Stone& s) {
        return centre_stays_inside(s, axis, value) && translate_axis(s, axis, value);
    };
    const auto before_change = [&p] {
        p.stone.saved = 0;
        save_backup(p);
    };
    if (!transform_soundly(p.stone, centre, before_change)) {
        show_message("Can't center outside the stone");
        return;
    }
    redraw(p.stone, 1);
}

void transfer_command(Program& p, int)
{
    p.stone.saved = 0;
    save_backup(p);
    // Turned over: x and z mirrored, y as it was.
    scale_as(p.stone, *scale_code('a'), -1, 1, -1);
    redraw(p.stone, 1);
}
