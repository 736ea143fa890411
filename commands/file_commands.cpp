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
        ask_text(
            question_with_name("Write over %s (y for yes)?", printable(base_name(path))).c_str(),
            answer);
        return is_yes(answer);
    }
    if (S_ISCHR(info.st_mode) && writable)
        return true;  // a printer port, /dev/null
    show_message(S_ISDIR(info.st_mode) ? "It's a directory"
                                       : "Can't open: could be write protected");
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

// The format the file's content shows; FORMAT_UNREADABLE after a message
// when it cannot be opened.
DesignFormat format_of_file(const std::string& name)
{
    std::FILE* file = open_input_file(name);
    if (!file)
        return FORMAT_UNREADABLE;
    const DesignFormat format = detect_format(file);
    std::fclose(file);
    if (format == FORMAT_UNREADABLE)
        show_message(("Cannot open " + printable(name)).c_str());
    return format;
}

// A text file none of whose lines is a setting or a tier (a mesh, say) is
// no design; false after a message.
bool is_text_design(const std::string& name)
{
    std::FILE* file = open_input_file(name);
    if (!file)
        return false;
    const bool design = text_design_lines(file) > 0;
    std::fclose(file);
    if (!design)
        show_message(("Not a design file: " + printable(name)).c_str());
    return design;
}

// True for a binary project; of the other formats says which command reads it.
bool is_binary_project(const std::string& name)
{
    const DesignFormat format = format_of_file(name);
    if (format == FORMAT_TEXT && is_text_design(name))
        show_message((printable(name) + " is a text project: read it with R").c_str());
    else if (format == FORMAT_GDP3DA)
        show_message((printable(name) + " is a GDP3DA file: import it with M").c_str());
    return format == FORMAT_BINARY;
}

// Puts the stone's message hook back when a read ends, Esc included.
struct MessageHookKept {
    StoneHooks& hooks;
    std::function<void(const char*)> kept = hooks.show_message;
    ~MessageHookKept() { hooks.show_message = kept; }
};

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
// writing. A write that gives false (given the stream and the name) was
// cancelled: the target stays as it was.
void write_named_file(const char* question, const char* done, bool announce,
                      const std::function<bool(std::FILE*, const std::string&)>& write)
{
    const std::string name = ask_file_name(question);
    if (name.empty())
        return;
    OutputFile out = open_output_file(name);
    if (!out.stream)
        return;
    if (announce)
        show_status((printable(name) + "...").c_str());
    if (!write(out.stream, name)) {
        abandon_output(out);
        return;
    }
    show_status(check_write_error(out, name) ? "DISK FULL?" : done);
}

}  // namespace

bool may_replace_stone(Program& p)
{
    if (p.stone.saved != 0)
        return true;
    ask_text("Not saved. Trash old project (y for yes)?", p.loop.answer);
    return is_yes(p.loop.answer);
}

std::FILE* open_input_file(const std::string& name)
{
    std::FILE* file = open_regular_file(name, "r");
    if (!file)
        show_message(("Cannot open " + printable(name)).c_str());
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
    if (out.opening == OUTPUT_FOREIGN_LINK)
        show_message(open_failure_text(out, path).c_str());
    else if (!out.stream)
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
    show_status((printable(loop.project_name) + "...").c_str());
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
    show_status(printable(name).c_str());
    if (!can_restore(name) || !is_binary_project(name))
        return;
    // Read into a stone of its own: a refused file leaves the design as it was.
    Stone read;
    read.hooks.show_message = p.stone.hooks.show_message;
    if (restore_project(read, name) != PROJECT_RESTORED)
        return;
    end_change(loop);
    save_backup(p);
    history_restart(loop.history);
    take_design(p.stone, read);
    loop.project_name = name;
    p.stone.saved = 1;
    cut_input(p.stone, p.pending, {CUT_RESET});
    redraw(p.stone, 1);
}

void new_command(Program& p, int)
{
    if (!may_replace_stone(p))
        return;
    end_change(p.loop);
    save_backup(p);
    history_restart(p.loop.history);
    clear_stone(p.stone);
    redraw(p.stone, 1);
    cut_input(p.stone, p.pending, {CUT_RESET});
    p.stone.saved = 1;
}

void read_text_command(Program& p, int)
{
    if (!may_replace_stone(p))
        return;
    const std::string name = ask_file_name("ASCII input file name?");
    if (name.empty())
        return;
    const DesignFormat format = format_of_file(name);
    if (format == FORMAT_UNREADABLE)
        return;
    if (format != FORMAT_TEXT) {
        show_message(("Not a text project: " + printable(name)).c_str());
        return;
    }
    if (!is_text_design(name))
        return;
    // Esc at the pause after a line ends the read; recovery brings the design back.
    MessageHookKept kept{p.stone.hooks};
    p.stone.hooks.show_message = show_message_or_interrupt;
    if (!replace_from_file(p, name,
                           [](Stone& stone, std::FILE* file) { read_text_project(stone, file); }))
        return;
    history_restart(p.loop.history);
    cut_input(p.stone, p.pending, {CUT_RESET});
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
    show_status(printable(name).c_str());
    int result = GDP3DA_READ;
    if (!replace_from_file(p, name, [&result](Stone& stone, std::FILE* file) {
            result = read_gdp3da(stone, file);
            // The file's corners need not lie on its planes: they are cut afresh.
            recut_outlines(stone);
        }))
        return;
    if (result == GDP3DA_DAMAGED && p.stone.facet_count == 0) {
        // Nothing read (a file that is no GDP3DA, say): the design comes back.
        restore_backup(p);
        redraw(p.stone, 1);
        return;
    }
    history_restart(p.loop.history);
    redraw(p.stone, 1);
    p.stone.saved = 1;
    symmetry_dialogue(p);
}

void write_text_command(Program& p, int)
{
    write_named_file("ASCII output file name?", "Written", true,
                     [&p](std::FILE* out, const std::string& name) {
                         if (write_text_project(p.stone, out) == TEXT_WRITTEN)
                             return true;
                         show_message(("Cannot write " + printable(name) +
                                       ": the design has values out of range")
                                          .c_str());
                         return false;
                     });
}

void export_command(Program& p, int)
{
    std::string warning;  // once the file is written
    write_named_file("Long & Steele output file name?", "Exported", true,
                     [&p, &warning](std::FILE* out, const std::string&) {
                         write_gdp3da(p.stone, out);
                         warning = gdp3da_precision_warning(p.stone);
                         return true;
                     });
    if (!warning.empty())
        show_message(warning.c_str());
}

void list_file_command(Program& p, int)
{
    LoopState& loop = p.loop;
    write_named_file("List file name?", "Listed", false,
                     [&p, &loop](std::FILE* out, const std::string&) {
                         // Asked once a run, and only once a file is open to list into. A
                         // refused indent lists nothing and is asked again next time.
                         if (loop.list_indent == INDENT_NOT_ASKED) {
                             long indent = DEFAULT_LIST_INDENT;
                             if (ask_whole("# columns to indent (-8 for Tavrel) [8]?",
                                           -MAX_LIST_INDENT, MAX_LIST_INDENT, indent) == REFUSED)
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
