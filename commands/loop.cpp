// ---- loop.cpp: start-up, the command loop, undo, draw, time-lapse, zoom, help

#include <array>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "commands/commands.h"
#include "files/files.h"
#include "platform/platform.h"

namespace {

constexpr int ESC = 27;
constexpr int ENTER = '\r';
// Girdle facets beyond this many are left out of the full redraw.
constexpr int MANY_GIRDLE_FACETS = 64;
constexpr const char* STARTUP_NOTICE = "A new design. Press h and a key for help";

// Every command key with its handler; keys not listed have no command (yet).
struct CommandEntry {
    char key;
    CommandHandler handler;
};
constexpr CommandEntry command_entries[] = {
    // loop.cpp
    {'d', draw_command},
    {'h', help_command},
    {'t', time_lapse_command},
    {'u', undo_command},
    {'z', zoom_command},
    // cutting.cpp
    {'a', angle_command},
    {'i', index_command},
    {'A', take_angle_command},
    {'j', jam_index_command},
    {'e', edge_command},
    {'f', facet_point_command},
    {'m', meet_command},
    {'p', pierce_command},
    {'q', query_point_command},
    {'Z', z_intercept_command},
    {'g', gear_command},
    {'y', symmetry_command},
    {'I', refractive_index_command},
    {'v', vector_command},
    {'V', set_unit_command},
    // file_commands.cpp
    {'E', export_command},
    {'L', list_file_command},
    {'M', import_command},
    {'N', new_command},
    {'O', open_command},
    {'R', read_text_command},
    {'S', save_command},
    {'W', write_text_command},
    {'l', list_screen_command},
    {'s', save_command},
    // editing.cpp
    {'k', kill_command},
    {'K', kill_command},
    {'n', name_command},
    {'b', blink_command},
    {'B', blink_command},
    {'C', change_command},
    // transforms.cpp
    {'X', scale_command},
    {'T', tan_ratio_command},
    {'r', rotate_command},
    {'c', centre_command},
    {'x', transfer_command},
    // playback.cpp
    {'P', playback_command},
    {'D', playback_command},
    // trace.cpp
    {'w', trace_command},
};

constexpr int FIRST_COMMAND = 'A';
constexpr int LAST_COMMAND = 'z';
using CommandTable = std::array<CommandHandler, LAST_COMMAND - FIRST_COMMAND + 1>;

constexpr CommandTable make_command_table()
{
    CommandTable table{};
    for (const CommandEntry& e : command_entries)
        table[e.key - FIRST_COMMAND] = e.handler;
    return table;
}
constexpr CommandTable command_table = make_command_table();

// The help line or lines of every command key.
struct HelpText {
    char key;
    const char* first;
    const char* second;  // nullptr when one line says it all
};
const HelpText help_texts[] = {
    {'a', "a: angle: set the angle of a new facet", nullptr},
    {'b', "b: blink: re-compute and blink facet...", "...surrounding cursor"},
    {'c', "c: center the stone about the cursor", nullptr},
    {'d', "d: draw the stone again", nullptr},
    {'e', "e: edge: set a point of a new facet...", "...on the edge of an old facet"},
    {'f', "f: facet: set a point of a new facet...", "...on the interior of an old facet"},
    {'g', "g: gear: change the index gear", nullptr},
    {'h', "h: help message for next command", nullptr},
    {'i', "i: index: set the index of a new facet", nullptr},
    {'j', "j: jam index of facet surrounding cursor", nullptr},
    {'k', "k: kill the facet surrounding the cursor", nullptr},
    {'l', "l: list angles and indexes to screen", nullptr},
    {'m', "m: meet: set a point of a new facet...", "...at meet point of 3 or more old facets"},
    {'n', "n: name the facet surrounding the cursor", nullptr},
    {'p', "p: pierce: set a point of a new facet...", "...where the cursor pierces the zero plane"},
    {'q', "q: query user for coordinates of point", nullptr},
    {'r', "r: rotate the stone clockwise in the...", "...view in which the stone resides"},
    {'s', "s: save the current project as binary file...", "...with the existing project name"},
    {'t', "t: time-lapse, turn on/off", nullptr},
    {'u', "u: undo a previous command", nullptr},
    {'v', "v: vector: display distance, angle and...", "...index of line joining last two points"},
    {'w', "w: waytwace: trace a light ray from cursor...", "...into stone and back out again"},
    {'x', "x: xfer: transfer the stone", nullptr},
    {'y', "y: change sYmmetry", nullptr},
    {'z', "z: zoom in/out", nullptr},
    {'A', "A: Angle: enter angle of facet...", "...surrounding cursor"},
    {'B', "B: blink: re-compute and blink tier of...", "...facets, one of which surrounds cursor"},
    {'C', "C: change facet surrounding the cursor...", "...next new facet will replace it"},
    {'D', "D: demo: start a demonstration of Orlith...",
     "...repeatedly recutting the current design"},
    {'E', "E: Export project to a Long & Steele...", "...GDP3DA format file"},
    {'I', "I: index of ref.: change, print critical angle", nullptr},
    {'K', "K: kill an entire tier of facets", nullptr},
    {'L', "L: list angles and indexes to a file", nullptr},
    {'M', "M: Import project from a Long & Steele...", "...GDP3DA format file"},
    {'N', "N: new cut: TRASHES EXISTING PROJECT", nullptr},
    {'O', "O: open an old project: read from binary file", nullptr},
    {'P', "P: playback: recut the stone", nullptr},
    {'Q', "Q: quit", nullptr},
    {'R', "R: read a project from a text file", nullptr},
    {'S', "S: save the project as binary file...", "...with a new project name"},
    {'T', "T: tangent ratio scale one side: change", "...angle of the facet surrounding cursor"},
    {'V', "V: vector: set the unit distance for...", "...the v command"},
    {'W', "W: write the project as a text file", nullptr},
    {'X', "X: scale the stone: change angles, ...", "..., shrink, enlarge, stretch, etc."},
    {'Z', "Z: z-axis intercept: enter center point...", "...of facet surrounding the cursor."},
    {'-', "-: start, draw construction line.  Print...", "...new length/old length times 100%"},
};

bool is_letter_or_digit(int key)
{
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
}

CommandHandler command_for(int key)
{
    if (key < FIRST_COMMAND || key > LAST_COMMAND)
        return nullptr;
    return command_table[key - FIRST_COMMAND];
}

// The design file named on the command line, read by its format: a binary
// project as O opens it, a text project as R reads it but without a pause
// per comment line, a GDP3DA file as M imports it, each into a stone of its
// own so that a file that is no design leaves the start-up stone. Only a
// binary project becomes project_name, so that s never writes one over the
// others. True when the file's design took the stone's place.
bool open_project_at_start(Program& p, const std::string& file_name)
{
    show_status(printable(file_name).c_str());
    if (!can_restore(file_name))
        return false;
    OpenFile file(std::fopen(file_name.c_str(), "r"));
    const DesignFormat format = file ? detect_format(file.get()) : FORMAT_UNREADABLE;
    if (format == FORMAT_UNREADABLE) {
        show_message(("Cannot open " + printable(file_name)).c_str());
        return false;
    }
    Stone read;
    read.hooks.show_message = p.stone.hooks.show_message;
    read.hooks.check_interrupt = p.stone.hooks.check_interrupt;
    read.time_lapse = 0;
    bool design = true;
    if (format == FORMAT_BINARY) {
        file.reset();
        design = restore_project(read, file_name) == PROJECT_RESTORED;
    } else if (format == FORMAT_TEXT) {
        int taken = 0;
        read_text_project(read, file.get(), taken);
        design = taken > 0;
        if (!design)
            show_message(("Not a design file: " + printable(file_name)).c_str());
    } else {
        read_gdp3da(read, file.get());
        // The file's corners need not lie on its planes: they are cut afresh.
        recut_outlines(read);
    }
    if (!design)
        return false;
    take_design(p.stone, read);
    if (format == FORMAT_BINARY)
        p.loop.project_name = file_name;
    p.stone.saved = 1;
    redraw(p.stone, 1);
    if (format == FORMAT_GDP3DA)
        symmetry_dialogue(p);
    return true;
}

// The design as W writes it; empty when it has values out of range.
std::string text_project_text(const Stone& stone)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    if (!stream)
        return "";
    const bool written = write_text_project(stone, stream) == TEXT_WRITTEN;
    const bool closed = std::fclose(stream) == 0;
    std::string text = written && closed ? std::string(data, size) : std::string();
    std::free(data);
    return text;
}

// What the browser page asked for: a file that landed in the working folder,
// opened as the command line opens one (the design before it kept for undo
// and for Esc), the design as a download, the bytes s would write, or the
// design as W writes it, for a link.
void page_request_command(Program& p)
{
    const PageRequest request = take_page_request();
    if (request.kind == PAGE_LINK) {
        page_link(text_project_text(p.stone));
        return;
    }
    if (request.kind == PAGE_DOWNLOAD) {
        const std::string name =
            p.loop.project_name.empty()
                ? std::string("design.orl")
                : std::filesystem::path(p.loop.project_name).filename().string();
        page_download(name, project_bytes(p.stone));
    } else if (request.kind == PAGE_OPEN) {
        if (!may_replace_stone(p))
            return;
        end_change(p.loop);
        save_backup(p);
        // s saves under the file's name only when it is a binary project; a
        // file that is no design replaces nothing.
        const std::string name_before = p.loop.project_name;
        p.loop.project_name.clear();
        if (open_project_at_start(p, request.path))
            history_restart(p.loop.history);
        else
            p.loop.project_name = name_before;
        post_command_steps(p, 0);
    }
}

// A message that the prompt line may cut short, also on standard error.
void tell_in_full(const std::string& text)
{
    std::fprintf(stderr, "orlith: %s\n", text.c_str());
    show_message(text.c_str());
}

// Writes the copy to the design folder's backup, else to the state folder's;
// gives where it went.
BackupPlace write_backup_copy(LoopState& loop)
{
    if (loop.backup_path.empty())
        return BACKUP_IN_MEMORY;  // no file could be had at the start
    if (write_backup(loop.backup_path, loop.backup_copy, &loop.backup_lock) == 0)
        return BACKUP_IN_FOLDER;
    if (loop.state_backup_path.empty() || !make_state_folder())
        return BACKUP_IN_MEMORY;
    // The lock moves with the file only where it holds the state folder's name.
    BackupLock* lock =
        loop.backup_lock.path == loop.state_backup_path ? &loop.backup_lock : nullptr;
    if (write_backup(loop.state_backup_path, loop.backup_copy, lock) != 0)
        return BACKUP_IN_MEMORY;
    if (!loop.state_place_told) {
        loop.state_place_told = 1;
        tell_in_full("Backup kept in " + printable(loop.state_backup_path));
    }
    return BACKUP_IN_STATE;
}

// Writes the stone to the backup file and keeps its bytes for undo, except
// while a tier change is in progress; false when no file could hold it
// (where none could at the start, that was said then).
bool backup_written(Program& p)
{
    LoopState& loop = p.loop;
    clear_ray_hints(p.stone);
    if (loop.change_in_progress)
        return true;  // the backup keeps the stone from before the tier change
    loop.backup_copy = project_bytes(p.stone);
    history_record(loop.history, loop.backup_copy);
    loop.backup_place = write_backup_copy(loop);
    return loop.backup_place != BACKUP_IN_MEMORY || loop.backup_path.empty();
}

void exit_sequence(Program& p)
{
    hide_crosshair();
    // No undo follows: the copy in memory ends with the program.
    if (p.stone.facet_count > 0 && !backup_written(p))
        show_message("Backup file not written");
    clear_stone(p.stone);
    stop_graphics();
}

// Offers the point a point command made for the pending facet; it becomes
// the last point whether or not it is used.
void offer_new_point(Program& p, int key)
{
    LoopState& loop = p.loop;
    const NewPoint point = loop.new_point;
    loop.last_vector = {point.x - loop.last_point.x, point.y - loop.last_point.y,
                        point.z - loop.last_point.z};
    loop.last_point = {point.x, point.y, point.z};
    mark_point(point.x, point.y, point.z);
    loop.new_point.pending = 0;
    ask_text(
        formatted("%c (%.3f, %.3f, %.3f) Use (y for yes)?", key, point.x, point.y, point.z).c_str(),
        loop.answer);
    if (is_yes(loop.answer))
        loop.cut_result = cut_input(p.stone, p.pending,
                                    {.kind = CUT_POINT, .point = {point.x, point.y, point.z}});
}

const HelpText* help_for(int key)
{
    for (const HelpText& h : help_texts)
        if (h.key == key)
            return &h;
    return nullptr;
}

}  // namespace

bool is_yes(const std::string& answer)
{
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

Arguments parse_arguments(int argc, char** argv)
{
    Arguments result;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg.empty() || (arg[0] != '-' && arg.size() != 1)) {
            result.file_name = arg;
            continue;
        }
        const std::string option = arg[0] == '-' ? arg.substr(1) : arg;
        if (!option.empty() && option[0] == 'b') {
            if (i + 1 >= argc)
                break;
            result.option_text = std::string(" ") + argv[++i];
        } else {
            result.option_text = option;
        }
    }
    return result;
}

std::string make_backup_path(int slot)
{
    std::error_code error;
    std::string directory = std::filesystem::current_path(error).string();
    if (error || directory.empty())
        return backup_name(slot);
    if (directory.back() != '/')
        directory += '/';
    return directory + backup_name(slot);
}

bool take_backup(LoopState& loop, std::string& why)
{
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    const std::string state = error || folder.empty() ? "" : state_folder();
#ifndef __EMSCRIPTEN__
    // The page's tabs share the folder but no locks, so a free lock there
    // does not mean that a temporary file is stale.
    if (!folder.empty())
        remove_stale_partials(folder, state);
#endif
    bool state_newer = false;
    const int slot = take_backup_slot([&](int slot) {
        loop.backup_path = make_backup_path(slot);
        loop.state_backup_path = state.empty() ? "" : state + "/" + state_backup_name(folder, slot);
        // Compared before the claim, which may create the folder's file empty.
        state_newer = is_newer_backup(loop.state_backup_path, loop.backup_path);
        // The browser page's tabs share the folder but not its file locks.
        if (!hold_backup_name(backup_name(slot)))
            return CLAIM_HELD;
        return claim_backup(loop.backup_path, loop.state_backup_path, loop.backup_lock, why);
    });
    if (slot == 0) {
        if (why.empty())
            why = formatted("other programs hold all %d backup names here", MAX_BACKUP_SLOT);
        loop.backup_path.clear();
        loop.state_backup_path.clear();
        loop.backup_place = BACKUP_IN_MEMORY;
        return false;
    }
    loop.backup_place = state_newer ? BACKUP_IN_STATE : BACKUP_IN_FOLDER;
    // Held in the state folder, the backup's place is told at its first write.
    if (slot > 1 && loop.backup_lock.path == loop.backup_path)
        tell_in_full(formatted("Another Orlith uses ORLITH.BAK here: this one keeps %s",
                               backup_name(slot).c_str()));
    return true;
}

void save_backup(Program& p)
{
    if (!backup_written(p))
        show_message("Backup file not written: undo uses the copy in memory");
}

void restore_backup(Program& p)
{
    const LoopState& loop = p.loop;
    if (loop.backup_place == BACKUP_IN_MEMORY)
        restore_project_bytes(p.stone, loop.backup_copy);
    else
        restore_project(p.stone, loop.backup_place == BACKUP_IN_STATE ? loop.state_backup_path
                                                                      : loop.backup_path);
}

void connect_program(Program& p)
{
    p.stone.hooks = display_hooks(p.stone);
    p.pending.before_construction = [&p] {
        p.stone.saved = 0;
        save_backup(p);
    };
    p.pending.show = [&p](const PendingCut& pending) {
        show_pending_facet(pending, p.stone.facet_count, p.loop.change_in_progress);
    };
    connect_screen_dump(p);
}

// Work that Q asks about before it ends the program: an empty stone that
// Ctrl+Z stepped back to still has the steps ahead of it.
static bool work_unsaved(const Program& p)
{
    return p.stone.saved != 1 &&
           (p.stone.facet_count > 0 || history_has_steps_ahead(p.loop.history));
}

// The program the host may end by itself; null once its exit sequence ran.
static Program* running_program = nullptr;

// The host's exit hook, for an end that comes from the host (the window
// destroyed from outside, the key script run out) as well as after Q: the
// stone goes to the backup as the exit sequence puts it there, with no
// message that would wait for a key, and the face-up picture is written.
static void program_ended_by_host()
{
    Program* p = running_program;
    running_program = nullptr;
    if (p && p->stone.facet_count > 0 && !backup_written(*p))
        std::fputs("orlith: Backup file not written\n", stderr);
    finish_optics_view();
}

int run_program(int argc, char** argv)
{
    auto program = std::make_unique<Program>();
    Program& p = *program;
    LoopState& loop = p.loop;
    connect_program(p);

    const Arguments arguments = parse_arguments(argc, argv);
    loop.option_text = arguments.option_text;
    p.stone.time_lapse = 1;
    start_graphics(loop.option_text.c_str());
    redraw(p.stone, 1);
    show_status(VERSION_TEXT);
    if (arguments.file_name.empty())
        show_message(STARTUP_NOTICE);

    std::string no_backup;
    if (!take_backup(loop, no_backup))
        tell_in_full("No backup file: " + no_backup + ". Undo keeps the copy in memory");
    if (!arguments.file_name.empty()) {
        const std::string empty_stone = project_bytes(p.stone);
        try {
            open_project_at_start(p, arguments.file_name);
        } catch (const Interrupted&) {
            // Esc during the re-cut of a text or GDP3DA file: the empty stone
            // of start-up again, with its settings, not those read so far.
            p.stone.time_lapse = 1;
            restore_project_bytes(p.stone, empty_stone);
            redraw(p.stone, 1);
        }
        post_command_steps(p, 0);
    }

    running_program = &p;
    set_exit_hook(program_ended_by_host);
    start_optics_view(p.stone, optics_window_shown());
    update_bench_table(p);
    for (;;) {
        // The recovery point: check_interrupt throws Interrupted on Esc, and
        // a long operation unwinds to here.
        try {
            if (!command_turn(p))
                break;
        } catch (const Interrupted&) {
            recover(p);
        }
        history_follow(loop.history, p.stone);
        update_optics_view(p.stone);
        update_bench_table(p);
        page_work_unsaved(work_unsaved(p));
    }
    running_program = nullptr;
    exit_sequence(p);
    release_backup_lock(loop.backup_lock);
    return 0;
}

bool command_turn(Program& p)
{
    Stone& stone = p.stone;
    LoopState& loop = p.loop;
    cut_input(stone, p.pending, {CUT_SHOW});
    loop.cut_result = 0;
    const Command command = read_command(stone, p.pending);
    loop.cursor_x = command.x;
    loop.cursor_y = command.y;
    const int key = command.key;

    if (key == PAGE_KEY) {
        page_request_command(p);
        return true;
    }
    if (key == BENCH_KEY) {
        bench_request_command(p);
        return true;
    }
    if (key == 'Q' || key == ESC) {
        show_status("\tQ");
        if (!work_unsaved(p))
            return false;
        ask_text("Not saved. Quit anyway (y for yes)?", loop.answer);
        return !is_yes(loop.answer);
    }
    if (key == KEY_CTRL_Z || key == KEY_CTRL_Y) {
        history_command(p, key);
        return true;
    }
    if (!is_letter_or_digit(key))
        return true;
    show_status(formatted("\t%c", key).c_str());
    const CommandHandler handler = command_for(key);
    if (!handler)
        return true;
    handler(p, key);
    post_command_steps(p, key);
    return true;
}

void recover(Program& p)
{
    p.loop.open_file.reset();
    end_change(p.loop);
    restore_backup(p);
    cut_input(p.stone, p.pending, {CUT_RESET});
    redraw(p.stone, 1);
}

#ifndef NDEBUG
// After each command: every ring closed and on its plane, and each polygon
// of a closed stone the face its plane cuts from all the planes (an open
// one carries the block it was cut from through the transforms).
static void check_outlines_after(const Stone& stone, int key)
{
    int facet = 0;
    const bool on_planes = check_stone(stone);
    const OutlineCheck outlines =
        stone_is_closed(stone) ? check_outlines(stone, facet) : OUTLINES_HOLD;
    if (on_planes && outlines == OUTLINES_HOLD)
        return;
    std::fprintf(stderr, "After the command %d: %s, facet %d\n", key,
                 !on_planes                  ? "a ring open or off its plane"
                 : outlines == OUTLINE_STALE ? "a polygon stale"
                                             : "the volume stale",
                 facet);
    assert(!"the outlines must follow the planes after every command");
}
#endif

void post_command_steps(Program& p, int key)
{
    Stone& stone = p.stone;
    LoopState& loop = p.loop;
    if (loop.new_point.pending)
        offer_new_point(p, key);

    if (stone.cutoff_count != 0) {
        const std::string warning = formatted("Warning: %d facet%s cut off!", stone.cutoff_count,
                                              stone.cutoff_count > 1 ? "s" : "");
        purge_cut_off(stone);
        redraw(stone, 1);
        show_message(warning.c_str());
    }

    if (loop.cut_result != 0 && loop.change_in_progress == 1)
        complete_change(p);

    const int many_girdle =
        stone.sloped_count > 0 && stone.facet_count - stone.sloped_count > MANY_GIRDLE_FACETS;
    if (many_girdle != display.many_girdle) {
        display.many_girdle = many_girdle;
        redraw(stone, 1);
    }

    if (loop.cut_result != 0 && stone.time_lapse == 0)
        redraw(stone, 1);
#ifndef NDEBUG
    check_outlines_after(stone, key);
#endif
}

void undo_command(Program& p, int)
{
    end_change(p.loop);
    restore_backup(p);
    cut_input(p.stone, p.pending, {CUT_RESET});
    redraw(p.stone, 1);
}

void draw_command(Program& p, int)
{
    cut_input(p.stone, p.pending, {CUT_RESET});
    redraw(p.stone, 1);
}

void time_lapse_command(Program& p, int)
{
    p.stone.time_lapse = p.stone.time_lapse == 1 ? 0 : 1;
    show_status(p.stone.time_lapse ? "Time-lapse on" : "Time-lapse off");
}

void zoom_command(Program& p, int)
{
    Display& d = display;
    if (d.zoomed) {
        d.zoomed = 0;
        d.zoom_view = 0;
    } else {
        d.zoom_view = screen_to_model(p.loop.cursor_x, p.loop.cursor_y).view;
        d.zoomed = 1;
    }
    redraw(p.stone, 1);
}

void help_command(Program& p, int)
{
    for (;;) {
        show_status("Help subject?");
        const int key = read_command(p.stone, p.pending).key;
        if (key == '?')
            continue;
        if (key == 0 || key == ENTER || key == ' ')
            break;
        const HelpText* help = help_for(key);
        if (!help) {
            show_message("Command not found");
        } else {
            show_message(help->first);
            if (help->second)
                show_message(help->second);
        }
        break;
    }
    show_status("");
}
