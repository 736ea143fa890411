// ---- host.cpp: host options, start and end, presenting ------------------------

#include "platform/host.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Carries a run from its command line to its exit status. The options are taken out of argv first;
// host_start then resets the shared host and frame state, loads the key script and opens the
// windows. The show functions only record what the screen holds and mark it dirty, and host_idle
// presents it once it is due. The ways out run the exit hook and the --snap before the status is
// settled, because a failed snapshot changes it.
Host host;
HostFrame host_frame;

namespace {

constexpr int MAX_SCALE = 16;
// In whole milliseconds 17 gives about 58 presents a second; 16 would let through 62.
constexpr uint64_t FRAME_MS = 17;  // at most 60 presents a second

// Every host option, with the name of its value (nullptr for none), where a
// text value goes, and its line in the usage.
struct HostOption {
    const char* name;
    const char* value;
    // Null for options without a value and for --scale, whose number take_host_options parses
    // itself.
    std::string HostOptions::*text;
    const char* help;
};
// The usage lists the rows in this order. A new row without a text member needs its own branch in
// take_host_options, or it is taken as --help.
const HostOption host_option_table[] = {
    {"--headless", nullptr, nullptr, "no window; needs --keys"},
    {"--keys", "FILE", &HostOptions::keys_path,
     "read keys and mouse events from the key script FILE"},
    {"--snap", "FILE.png", &HostOptions::snap_path,
     "on exit write the screen to FILE.png (FILE.txt: its texts)"},
    {"--scale", "N", nullptr, "window scale factor, 1 to 16 (default: the largest that fits)"},
    {"--printer", "TARGET", &HostOptions::printer,
     "the printer port: a device or file path, or |command"},
    {"--bench", nullptr, nullptr, "a second window: the live face-up view and its keys"},
    {"--optics", nullptr, nullptr, "the same as --bench"},
    {"--optics-snap", "FILE", &HostOptions::optics_snap_path,
     "on exit write the face-up picture to FILE.png (.txt: its text)"},
    {"--help", nullptr, nullptr, "print this usage and exit"},
};

// The whole name must match, so "--scale=2" is not found; a value is a separate argument.
const HostOption* find_host_option(const char* name)
{
    for (const HostOption& o : host_option_table)
        if (!std::strcmp(o.name, name))
            return &o;
    return nullptr;
}

constexpr const char* USAGE_HEAD =
    "usage: orlith [host options] [display option] [design file]\n"
    "\n"
    "The design file is a binary or text project or a GDP3DA file, told apart by\n"
    "its content; only a binary project becomes the name that s saves under.\n"
    "\n"
    "Display options (the letter alone does too; without one, VGA):\n"
    "  -c  CGA 640x200, 2 colours       -e  EGA 640x350, 16 colours\n"
    "  -h  Hercules 720x348, 2 colours  -i  IBM 8514 1024x768, 256 colours\n"
    "  -v  VGA 640x480, 16 colours\n"
    "\n"
    "Host options:\n";
constexpr const char* USAGE_TAIL =
    "\n"
    "Exit status: 0 after Q (or --help); 1 when no window can be opened or memory\n"
    "runs out (a backup file that cannot be opened is no failure: undo is kept in\n"
    "memory); 2 for a wrong host option or a key script that cannot be read or\n"
    "parsed; 3 when the key script ran out;\n"
    "4 when a snapshot could not be written (--snap, {snap FILE}, --optics-snap).\n";

int option_error(const char* message, const char* option)
{
    std::fprintf(stderr, "orlith: %s %s\n", message, option);
    return EXIT_HOST_OPTION;
}

// Snapshot names count from the directory the program started in, even after
// the file chooser changed the current one.
std::string from_start_directory(const std::string& name)
{
    // With the error code a failure gives an empty path instead of an exception, and the name is
    // then used as it was given.
    std::error_code ignored;
    const std::filesystem::path full = std::filesystem::absolute(name, ignored);
    return full.empty() ? name : full.string();
}

// Reads and parses the key script into the host. Returns 0 or 2.
int load_script(const std::string& path)
{
    std::string text;
    if (!read_key_script_file(path, text)) {
        std::fprintf(stderr, "orlith: cannot read the key script %s\n", path.c_str());
        return EXIT_HOST_OPTION;
    }
    ScriptError error;
    if (!parse_key_script(text, host.script, error)) {
        std::fprintf(stderr, "orlith: %s:%d:%d: %s\n", path.c_str(), error.line, error.column,
                     error.message.c_str());
        return EXIT_HOST_OPTION;
    }
    // Done at load time, while the current directory is still the one the program started in.
    for (ScriptItem& item : host.script)
        if (item.kind == SCRIPT_SNAP)
            item.name = from_start_directory(item.name);
    host.scripted = true;
    return 0;
}

void (*exit_hook)() = nullptr;
bool a_snapshot_failed = false;

// A failed snapshot outweighs an ordinary end: the file asked for is missing.
int exit_status(int status)
{
    // A failed snapshot turns 0 or the script's end into its own status; a status that already
    // tells of another failure stays.
    return a_snapshot_failed && (status == 0 || status == EXIT_SCRIPT_ENDED) ? EXIT_SNAPSHOT_FAILED
                                                                             : status;
}

// The program's own last work, then the --snap.
void end_program()
{
    // The hook goes first, so that anything it still changes on the screen is in the snapshot.
    // Callers ask for exit_status only after this, so a failure noted here counts.
    if (exit_hook)
        exit_hook();
    if (!host.options.snap_path.empty())
        write_snapshot(host.options.snap_path);
}

}  // namespace

// Takes the "--" options out and closes up the rest in argv, in order: "orlith --scale 2 -v stone"
// leaves "orlith -v stone" and argc 3. Returns 0 or EXIT_HOST_OPTION; --help gives 0 too, so the
// caller must look at options.help. argc is set only when every option was read.
int take_host_options(int& argc, char** argv, HostOptions& options)
{
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--", 2) != 0) {
            // kept never passes i, so only places already read are overwritten.
            argv[kept++] = argv[i];
            continue;
        }
        const HostOption* option = find_host_option(arg);
        if (!option)
            return option_error("unknown host option", arg);
        // Whatever follows is the value, even another option: "--keys --headless" names a script
        // called "--headless".
        if (option->value && i + 1 >= argc)
            return option_error("a value must follow", arg);
        if (option->text) {
            options.*option->text = argv[++i];
        } else if (!std::strcmp(arg, "--scale")) {
            char* end = nullptr;
            const long scale = std::strtol(argv[++i], &end, 10);
            // Trailing characters, as in "2x", fail on *end. An empty value reads as 0 and a huge
            // one as the largest long, so both fail on the range.
            if (*end || scale < 1 || scale > MAX_SCALE)
                return option_error("--scale takes 1 to 16, not", argv[i]);
            options.scale = int(scale);
        } else if (!std::strcmp(arg, "--headless")) {
            options.headless = true;
        } else if (!std::strcmp(arg, "--optics") || !std::strcmp(arg, "--bench")) {
            options.optics = true;
        } else {
            options.help = true;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    // Ahead of the checks on combinations, so that --help works beside an incomplete set of
    // options.
    if (options.help)
        return 0;
    if (options.headless && options.keys_path.empty())
        return option_error("--headless needs", "--keys FILE");
    const std::string& snap = options.snap_path;
    if (!snap.empty() && !snap.ends_with(".png") && !snap.ends_with(".txt"))
        return option_error("--snap takes NAME.png or NAME.txt, not", snap.c_str());
    if (options.optics && options.headless)
        return option_error("--bench needs a window; headless, use", "--optics-snap FILE.png");
    const std::string& optics_snap = options.optics_snap_path;
    if (!optics_snap.empty() && !optics_snap.ends_with(".png") && !optics_snap.ends_with(".txt"))
        return option_error("--optics-snap takes NAME.png or NAME.txt, not", optics_snap.c_str());
    return 0;
}

void print_usage(std::FILE* out)
{
    std::fputs(USAGE_HEAD, out);
    for (const HostOption& o : host_option_table) {
        const std::string name = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
        // "--optics-snap FILE" fills the 18 columns exactly; a longer name would push its help out
        // of line.
        std::fprintf(out, "  %-18s %s\n", name.c_str(), o.help);
    }
    std::fputs(USAGE_TAIL, out);
}

int host_start(const HostOptions& options)
{
    // The exit hook is not part of this state: one set earlier stays.
    host = Host{};
    host_frame = HostFrame{};
    a_snapshot_failed = false;
    host.options = options;
    if (!options.snap_path.empty())
        host.options.snap_path = from_start_directory(options.snap_path);
    if (!options.optics_snap_path.empty())
        host.options.optics_snap_path = from_start_directory(options.optics_snap_path);
    real_ms();  // the real clock starts now
    // Before any window is opened, so a bad script ends the start with nothing to close.
    if (!options.keys_path.empty() && load_script(options.keys_path) != 0)
        return EXIT_HOST_OPTION;
    if (!options.headless) {
        std::string error;
        if (!window_open(error)) {
            std::fprintf(
                stderr,
                "orlith: no window can be opened (%s); run with --headless --keys FILE instead\n",
                error.c_str());
            return EXIT_NO_WINDOW;
        }
        host.window = true;
        // The design window goes on without the view.
        if (options.optics && !optics_window_open(error))
            std::fprintf(stderr, "orlith: the face-up view cannot be opened (%s)\n", error.c_str());
    }
    return 0;
}

const HostOptions& host_options()
{
    return host.options;
}

void set_exit_hook(void (*hook)())
{
    exit_hook = hook;
}

int host_finish(int status)
{
    // The snapshot must be written while the screen's state still stands, and the status read
    // after it.
    end_program();
    optics_window_close();
    if (host.window)
        window_close();
    host.window = false;
    return exit_status(status);
}

void script_ended()
{
    // Does not return: the same last work as host_finish, then the process exits from here.
    end_program();
    std::fputs("script ended\n", stderr);
    std::exit(exit_status(EXIT_SCRIPT_ENDED));
}

void snapshot_failed()
{
    a_snapshot_failed = true;
}

void window_destroyed()
{
    host.window = false;  // nothing more is shown in it, and SDL is left as it is
    host.window_gone = true;
    // The operation is still on the stack, so the exit waits; window_gone stays set for
    // end_if_window_gone.
    if (host.in_operation) {
        host.escape_from_outside = true;
        return;
    }
    end_if_window_gone();
}

void end_if_window_gone()
{
    // Does nothing while the window lives, so a wait for input can call it each time.
    if (!host.window_gone)
        return;
    end_program();
    optics_window_close();
    std::exit(exit_status(0));
}

void host_show_graphics(const uint8_t* pixels, int width, int height, int colours)
{
    // The pixels are not copied: the caller's buffer must stay valid as long as it can be shown,
    // which includes the time after host_show_text until text is written.
    host_frame = {pixels, width, height, colours, true};
    host.text_mode = false;
    host.text_written = false;
}

void host_show_text()
{
    // Leaves text_written alone, so a last picture stays up until something is written over it.
    host.text_mode = true;
    host.text_dirty = true;
}

bool graphics_shown()
{
    // Before the first picture pixels is null, and the text screen is shown whatever the flags
    // say.
    return host_frame.pixels && (!host.text_mode || !host.text_written);
}

int screen_width()
{
    return graphics_shown() ? host_frame.width : TEXT_WIDTH;
}
int screen_height()
{
    return graphics_shown() ? host_frame.height : TEXT_HEIGHT;
}

// The pointer is to the caller's frame or into text_pixels; in the second case it holds only until
// that vector changes or goes.
const uint8_t* shown_pixels(std::vector<uint8_t>& text_pixels, int& colours)
{
    if (graphics_shown()) {
        colours = host_frame.colours;
        return host_frame.pixels;
    }
    render_text_screen(text_pixels);
    colours = 16;
    return text_pixels.data();
}

uint32_t palette_colour(int index, int colours)
{
    static const uint32_t standard[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    if (colours == 2)
        return index & 1 ? 0xFFFFFF : 0x000000;
    // Higher indices wrap: 256 is 0 again.
    index &= 255;
    if (index < 16)
        return standard[index];
    // Steps of 0x11 from black at 16 to white at 31; index 20 gives 0x444444.
    if (index < 32)
        return 0x111111u * uint32_t(index - 16);  // grey ramp
    if (index < 248) {                            // 6x6x6 colour cube
        // Red counts in 36s, green in 6s, blue in ones, each 0 to 5 times 51. Index 100 gives c =
        // 68, digits 1, 5, 2, so 0x33FF66. The cube ends at 247 and the rest is black.
        const int c = index - 32;
        return uint32_t((c / 36) * 51) << 16 | uint32_t((c / 6 % 6) * 51) << 8 |
               uint32_t(c % 6 * 51);
    }
    return 0x000000;
}

uint64_t real_ms()
{
    using namespace std::chrono;
    // Set by the first call alone, which is why host_start makes one early.
    static const steady_clock::time_point start = steady_clock::now();
    return uint64_t(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

void operation_idle()
{
    // Lets window_destroyed, when it is reached from the event handling inside, interrupt the
    // operation instead of ending the program.
    host.in_operation = true;
    host_idle();
    host.in_operation = false;
}

void host_idle()
{
    if (!host.window)
        return;
    const uint64_t now = real_ms();
    // A loop may call this far more often than once a millisecond; the repeated calls skip the
    // event queue.
    if (now != host.last_events_ms) {
        window_events();
        optics_window_present();
        host.last_events_ms = now;
    }
    const bool changed = graphics_shown() ? host_frame.dirty : host.text_dirty;
    // A change that comes too early stays dirty and goes out with a later call: after a present at
    // 100 ms the next is at 117 or later. Callers must therefore keep calling for the last change
    // to show.
    if (changed && now - host.last_present_ms >= FRAME_MS) {
        window_present();
        host_frame.dirty = false;
        host.text_dirty = false;
        host.last_present_ms = now;
    }
}
