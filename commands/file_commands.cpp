// ---- file_commands.cpp: s S O N R W M E L l, output files and their questions --
// The dialogue around the file formats: unsaved work is confirmed before it
// is replaced, an existing file before it is written over, and every output
// goes to a file beside its target that replaces it only when complete, so a
// full disk leaves the old file as it was.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/commands.h"
#include "files/files.h"
#include "listing/listing.h"
#include "platform/platform.h"

namespace {

constexpr int DEFAULT_LIST_INDENT = 8;
constexpr int SCREEN_LIST_INDENT = 1;
constexpr int16_t INDENT_NOT_ASKED = -999;
constexpr int TEXT_ATTRIBUTE = 7;  // light grey on black, as after a mode switch

// The unsaved-work question: true when the stone may be replaced.
bool may_replace_stone(Program& p)
{
    if (p.stone.saved != 0)
        return true;
    ask_text("Not saved. Trash old project (y for yes)?", p.loop.answer);
    return is_yes(p.loop.answer);
}

// Asks for a file name; empty when the user gave none.
std::string ask_file_name(const char* question)
{
    std::string name = NO_ANSWER_TEXT;
    ask(question, name);
    return name == NO_ANSWER_TEXT ? "" : name;
}

// The questions of open_output_file before anything is opened: true when the
// path may be written.
bool may_write(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return true;
    const bool writable = access(path.c_str(), W_OK) == 0;
    if (S_ISREG(info.st_mode) && writable) {
        std::string answer;
        ask_text(question_with_name("Write over %s (y for yes)?", base_name(path)).c_str(), answer);
        return is_yes(answer);
    }
    if (S_ISCHR(info.st_mode) && writable)
        return true;  // a printer port, /dev/null
    show_message(S_ISDIR(info.st_mode) ? "It's a directory" : "Can't open: could be write protected");
    return false;
}

// Leaves graphics mode for the file chooser and comes back. An empty name
// (nothing chosen) redraws the design as it was.
std::string choose_in_text_mode(Program& p, int kind)
{
    stop_graphics();
    const std::string name = choose_file(kind);
    start_graphics(nullptr);
    if (name.empty())
        redraw(p.stone, 1);
    return name;
}

// Replaces the design with what read takes from the file, after ending a
// change in progress (the tier C removed stays removed) and writing the backup
// for undo. False when the file cannot be opened. The file is held in the
// loop's slot, so that Esc during the re-cut closes it.
bool replace_from_file(Program& p, const std::string& name,
                       const std::function<void(Stone&, std::FILE*)>& read)
{
    LoopState& loop = p.loop;
    loop.open_file.reset(open_input_file(name));
    if (!loop.open_file)
        return false;
    end_change(loop);
    save_backup(p);
    clear_stone(p.stone);
    read(p.stone, loop.open_file.get());
    loop.open_file.reset();
    return true;
}

// Asks for an output file, writes it and reports in the status field: done
// when every byte arrived, else "DISK FULL?". announce shows "NAME..." while
// writing. A write that gives false was cancelled: the target stays as it was.
void write_named_file(const char* question, const char* done, bool announce,
                      const std::function<bool(std::FILE*)>& write)
{
    const std::string name = ask_file_name(question);
    if (name.empty())
        return;
    OutputFile out = open_output_file(name);
    if (!out.stream)
        return;
    if (announce)
        show_status(formatted("%s...", name.c_str()).c_str());
    if (!write(out.stream)) {
        abandon_output(out);
        return;
    }
    show_status(check_write_error(out, name) ? "DISK FULL?" : done);
}

}  // namespace

std::FILE* open_input_file(const std::string& name)
{
    std::FILE* file = open_regular_file(name, "r");
    if (!file)
        show_message(formatted("Cannot open %s", name.c_str()).c_str());
    return file;
}

bool can_restore(const std::string& name)
{
    std::FILE* file = open_input_file(name);
    if (!file)
        return false;
    const bool empty = std::fgetc(file) == EOF;
    std::fclose(file);
    if (empty)
        show_message("fread() error in restore()");
    return !empty;
}

std::string base_name(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

OutputFile open_output_file(const std::string& path)
{
    if (!may_write(path))
        return {};
    OutputFile out = open_output(path);
    if (!out.stream)
        show_message("Can't open output file");
    return out;
}

int check_write_error(OutputFile& out, const std::string& name)
{
    if (close_output(out) == 0)
        return 0;
    show_message("Error while writing file");
    show_message(failed_write_text(out, name).c_str());
    return 1;
}

void save_command(Program& p, int key)
{
    LoopState& loop = p.loop;
    if (waits_for_change(p))
        return;
    if (key == 'S' || loop.project_name.empty()) {
        const std::string name = ask_file_name("Project name?");
        if (name.empty())
            return;
        loop.project_name = name;
    }
    OutputFile probe = open_output_file(loop.project_name);
    if (!probe.stream) {
        loop.project_name.clear();
        return;
    }
    abandon_output(probe);  // save_project writes the file itself
    show_status(formatted("%s...", loop.project_name.c_str()).c_str());
    const bool written = save_project(p.stone, loop.project_name) == 0;
    show_status(written ? "Saved" : "DISK FULL?");
    // A failed save leaves the work unsaved, so quitting still asks.
    if (written)
        p.stone.saved = 1;
}

void open_command(Program& p, int)
{
    LoopState& loop = p.loop;
    if (!may_replace_stone(p))
        return;
    const std::string name = choose_in_text_mode(p, CHOOSE_PROJECT);
    if (name.empty())
        return;
    loop.project_name = name;
    show_status(name.c_str());
    if (!can_restore(name)) {
        loop.project_name.clear();
        return;
    }
    end_change(loop);
    save_backup(p);
    restore_project(p.stone, name);
    p.stone.saved = 1;
    cut_input(p.stone, p.pending, CUT_RESET);
    redraw(p.stone, 1);
}

void new_command(Program& p, int)
{
    if (!may_replace_stone(p))
        return;
    end_change(p.loop);
    save_backup(p);
    clear_stone(p.stone);
    redraw(p.stone, 1);
    cut_input(p.stone, p.pending, CUT_RESET);
    p.stone.saved = 1;
}

void read_text_command(Program& p, int)
{
    if (!may_replace_stone(p))
        return;
    const std::string name = ask_file_name("ASCII input file name?");
    if (name.empty() || !replace_from_file(p, name, read_text_project))
        return;
    cut_input(p.stone, p.pending, CUT_RESET);
    redraw(p.stone, 1);
    p.stone.saved = 1;
}

void import_command(Program& p, int)
{
    if (!may_replace_stone(p))
        return;
    const std::string name = choose_in_text_mode(p, CHOOSE_GDP3DA);
    if (name.empty())
        return;
    show_status(name.c_str());
    if (!replace_from_file(p, name, read_gdp3da))
        return;
    redraw(p.stone, 1);
    p.stone.saved = 1;
    symmetry_dialogue(p);
}

void write_text_command(Program& p, int)
{
    write_named_file("ASCII output file name?", "Written", true, [&p](std::FILE* out) {
        write_text_project(p.stone, out);
        return true;
    });
}

void export_command(Program& p, int)
{
    write_named_file("Long & Steele output file name?", "Exported", true, [&p](std::FILE* out) {
        write_gdp3da(p.stone, out);
        return true;
    });
}

void list_file_command(Program& p, int)
{
    LoopState& loop = p.loop;
    write_named_file("List file name?", "Listed", false, [&p, &loop](std::FILE* out) {
        // Asked once a run, and only once a file is open to list into. A
        // refused indent lists nothing and is asked again next time.
        if (loop.list_indent == INDENT_NOT_ASKED) {
            long indent = DEFAULT_LIST_INDENT;
            if (ask_whole("# columns to indent (-8 for Tavrel) [8]?", -MAX_LIST_INDENT,
                          MAX_LIST_INDENT, indent) == REFUSED)
                return false;
            loop.list_indent = int16_t(indent);
        }
        write_listing(p.stone, out, loop.project_name.c_str(), loop.list_indent);
        return true;
    });
}

void list_screen_command(Program& p, int)
{
    stop_graphics();
    text_set_attribute(TEXT_ATTRIBUTE);
    text_clear();
    std::FILE* out = text_stream();
    ListingPager pager;
    pager.out = out;
    pager.wait_key = [] { read_text_key(); };
    write_listing(p.stone, out, p.loop.project_name.c_str(), SCREEN_LIST_INDENT, &pager);
    std::fputs("\nPress any key to redraw stone.", out);
    read_text_key();
    std::fputs("\n", out);
    start_graphics(nullptr);
    redraw(p.stone, 1);
}
