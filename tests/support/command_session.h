// The command loop in process on the headless host: a design built straight
// through the engine, then commands typed as a key script, turn by turn.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "tests/support/headless_session.h"
#include "tests/support/inspect.h"

struct CommandSession {
    TempDir dir;
    std::unique_ptr<Program> program = std::make_unique<Program>();

    // The design is cut with silent hooks; the screen is up, so that move_to
    // can find pixels before the keys are typed.
    explicit CommandSession(const std::function<void(Stone&)>& design)
    {
        start_headless(dir, "");
        design(program->stone);
        program->loop.backup_path = dir.file("ORLITH.BAK");
        connect_program(*program);
    }

    // "{move X Y}" onto the pixel where the view shows the model point.
    std::string move_to(int view, Vec3 m) const { return at_pixel("move", view, m); }
    // "{click X Y}" there.
    std::string click_at(int view, Vec3 m) const { return at_pixel("click", view, m); }
    std::string at_pixel(const char* item, int view, Vec3 m) const
    {
        select_view(view);
        const ViewPoint v = view_point(view, m.x, m.y, m.z);
        view_move_to(v.h, v.v);
        return formatted("{%s %ld %ld}", item, std::lround(display.pen_x),
                         std::lround(display.pen_y));
    }

    std::string snap(const std::string& name) const { return "{snap " + dir.file(name) + "}"; }

    // The named line ("status", "cut", "prompt") of a text snapshot.
    std::string field(const std::string& name, const std::string& which) const
    {
        for (const std::string& line : inspect::lines_of(read_file(dir.file(name))))
            if (line.rfind(which + ":", 0) == 0)
                return line.size() > which.size() + 2 ? line.substr(which.size() + 2) : "";
        return "(no " + which + " in " + name + ")";
    }

    // Types the keys and runs that many turns of the loop, recovering from
    // Esc as the loop does. The keys must last exactly as long.
    void run(const std::string& keys, int turns)
    {
        start_headless(dir, keys);
        redraw(program->stone, 1);
        for (int i = 0; i < turns; i++) {
            try {
                command_turn(*program);
            } catch (const Interrupted&) {
                recover(*program);
            }
        }
    }
};

// The middle of a facet's polygon.
inline Vec3 centre_of(const Facet& f)
{
    Vec3 sum{0, 0, 0};
    const std::vector<Vec3> corners = inspect::corners_of(f);
    for (const Vec3& v : corners) {
        sum.x += v.x / corners.size();
        sum.y += v.y / corners.size();
        sum.z += v.z / corners.size();
    }
    return sum;
}
