// ---- trace.cpp: w, and the screen dump behind F10 and "|" ----------------------

#include "commands/commands.h"

void trace_command(Program& p, int)
{
    trace_ray(p.stone, p.ray, p.loop.cursor_x, p.loop.cursor_y);
}

void connect_screen_dump(Program& p)
{
    display.screen_dump = [&p] {
        screen_dump_dialogue(p.dump, DumpFiles{open_output_file, check_write_error});
    };
}
