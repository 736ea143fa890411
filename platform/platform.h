// What the old PC gave the program: a host (a window, or headless with a key
// script and a virtual clock), the keyboard as PC key codes, the mouse driver
// operations, the clock, the 80x25 text screen, snapshots, the command
// interpreter and the printer port. The only layer that knows SDL.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// ---- host.cpp: host options, start and end, presenting ----------------------

// Host options, taken out of the command line before the program parses it.
struct HostOptions {
    bool headless = false;         // --headless: no window, needs a key script
    std::string keys_path;         // --keys FILE: the key script, empty = none
    std::string snap_path;         // --snap FILE.png (or .txt): written when the program ends
    int scale = 0;                 // --scale N: window scale, 0 = fit the desktop
    std::string printer;           // --printer TARGET: path, device or |command; empty = default
    bool help = false;             // --help: print the usage and exit 0
    bool optics = false;           // --bench or --optics: the bench window beside the design window
    std::string optics_snap_path;  // --optics-snap FILE.png (.txt): the view's picture (caption),
                                   // at the end
};

// Removes every argument beginning with "--" (and the values of those that take
// one) from argv, shifting the rest down and lowering argc. Returns 0, or 2
// after writing a one-line message to standard error (unknown option, missing
// value, bad scale, a --snap or --optics-snap name not ending in .png or
// .txt, --headless without --keys, --bench with --headless). With --help the other options
// are not checked.
int take_host_options(int& argc, char** argv, HostOptions& options);

// The options the host was started with (snapshot paths made absolute).
const HostOptions& host_options();

// The usage: the display options, a line for each host option, the exit
// statuses.
void print_usage(std::FILE* out);

// Starts the host: reads and checks the key script, opens the window unless
// headless. Returns 0, or the exit status after a one-line message on standard
// error: 2 for a key script that cannot be read or parsed (with its line and
// column), 1 when no window can be opened.
int host_start(const HostOptions& options);

// Exit statuses of the program besides 0, each in the usage.
enum HostExit {
    EXIT_NO_WINDOW = 1,       // no window, out of memory
    EXIT_HOST_OPTION = 2,     // a wrong host option or key script
    EXIT_SCRIPT_ENDED = 3,    // the key script ran out
    EXIT_SNAPSHOT_FAILED = 4  // a snapshot (--snap, {snap}, --optics-snap) could not be written
};

// Ends the host on a normal exit: runs the exit hook, writes --snap if given,
// closes the windows. Returns status, or EXIT_SNAPSHOT_FAILED in place of 0
// when a snapshot could not be written, so main can `return host_finish(0);`.
int host_finish(int status);

// Work of the program's own that must end with it: called first when the
// host ends the program (host_finish, script_ended). nullptr for none.
void set_exit_hook(void (*hook)());

// The program wanted a key and the key script has run out: runs the exit
// hook, writes --snap if given, prints "script ended" on standard error and
// exits with status 3 (EXIT_SNAPSHOT_FAILED when a snapshot failed).
[[noreturn]] void script_ended();

// A snapshot could not be written (told on standard error by the writer):
// the program's exit status becomes EXIT_SNAPSHOT_FAILED.
void snapshot_failed();

// What the graphics layer shows. The raster writes the pixels and sets `dirty`
// after each drawing operation; the host only reads them, to present the
// window and to write snapshots.
struct HostFrame {
    const uint8_t* pixels = nullptr;  // width*height palette indices, row by row
    int width = 0;                    // pixels per row
    int height = 0;                   // rows
    int colours = 0;                  // 2, 16 or 256
    bool dirty = false;               // changed since the window last showed it
};
extern HostFrame host_frame;

// Switch what the screen shows: the frame buffer (graphics mode) or the text
// screen. Called by the raster's initgraph and restorecrtmode.
void host_show_graphics(const uint8_t* pixels, int width, int height, int colours);
void host_show_text();

// The standard palette as 0xRRGGBB: the first 16 entries are the 16-colour
// palette; two-colour screens use black and white instead.
uint32_t palette_colour(int index, int colours);

// ---- optics_window.cpp: the face-up view's window (--optics) -------------------

constexpr int OPTICS_PICTURE_SIZE = 512;  // the view's picture, pixels a side

// True while the view's window is open: from host_start with --optics until
// the user closes it.
bool optics_window_shown();
// Hands the view a picture (OPTICS_PICTURE_SIZE squared pixels, 3 bytes
// each, row 0 at the top; empty for none) and the lines of text under it,
// shown at the host's next present. Safe from any thread.
void optics_window_show(const std::vector<uint8_t>& rgb, const std::vector<std::string>& lines);

// ---- bench.cpp: what the bench window's keys chose, and its tier table -----------

// The light the picture shows: an even sky, one brightest overhead, or the
// sky's bands in red, green and blue.
enum BenchLight { BENCH_ISO, BENCH_COS, BENCH_BANDS };
struct BenchSettings {
    BenchLight light = BENCH_ISO;
    bool pavilion_lit = false;  // the pavilion lit from the sky too, as a loose stone
    int tilt_deg = 0;           // the stone's tilt, 0 to 45 in steps of 5
    int head_deg = 0;           // the head's half-angle: 0, 10 or 15
};
// The bench window's keys: i ISO, c COS, a the bands, p the pavilion dark or
// lit, Up and Down the tilt, h the head's next angle. True when the key
// changed the settings.
bool apply_bench_key(BenchSettings& settings, int key);
// The settings now; safe from any thread.
BenchSettings bench_settings();
// A key typed in the bench window: the table's first, then the settings',
// the listener told of a change. False when neither took it.
bool bench_key(int key);
// Called (on the program's thread) after a key changed the settings; nullptr for none.
void set_bench_listener(void (*changed)());

// The bench's tier table as the program hands it over: one row a tier.
struct BenchTier {
    int16_t tier;       // its number in the design
    std::string label;  // its name, or its number when it has none
    std::string text;   // the row as shown
};
struct BenchTable {
    std::string heading;  // the columns' names
    std::vector<BenchTier> tiers;
    std::string proportions;  // the listing's T/W, C/W and P/W, under the rows
    std::string note;         // what the last re-cut from the table did, or why not
};
// Rows of tiers the window shows at once; the table scrolls to the selected one.
constexpr int BENCH_TABLE_ROWS = 10;
// Lines the table takes under the caption: what Up and Down do, its
// heading, the rows, the proportions and the note, or the question and its
// answer.
constexpr int BENCH_NOTE_LINES = 3;
constexpr int BENCH_TABLE_LINES = 2 + BENCH_TABLE_ROWS + 1 + BENCH_NOTE_LINES;
// How the bench window's keys work on the table.
struct BenchTableKeys {
    bool on_table = false;  // Tab: Up and Down select a tier instead of tilting the stone
    int selected = 0;       // the selected row
    bool asking = false;    // Enter asked for the tier's new angle
    std::string answer;     // typed so far
};
// What a key did to the table.
enum BenchTableKey {
    TABLE_KEY_NOT_TAKEN,  // not a key of the table's: the settings' keys may have it
    TABLE_KEY_TAKEN,      // it moved the selection, switched the keys or typed
    TABLE_KEY_ANSWERED,   // Enter ended the answer: the re-cut is asked for
};
// Tab switches Up and Down between the tilt and the table; on the table
// they select a row of rows, and Enter asks for its new angle. While it
// asks, digits, '.', '-' and '+' type, Backspace erases, Enter answers and
// Esc forgets the question.
BenchTableKey apply_table_key(BenchTableKeys& keys, int key, int rows);
// The table's lines as the window shows them: what Up and Down do, the
// rows round the selected one, marked when the keys work on the table, and
// the question while it is asked.
std::vector<std::string> bench_table_lines(const BenchTable& table, const BenchTableKeys& keys);
// Hands the bench window the table; from the program's thread.
void bench_show_table(const BenchTable& table);
// The table and its keys as they are now, for the window to show.
std::vector<std::string> bench_table_shown();
// What Enter in the table asked: the tier's new angle as typed.
struct BenchRequest {
    bool waiting = false;  // false when nothing was asked since the last take
    int16_t tier = 0;      // its number in the design
    std::string answer;
};
// The newest re-cut asked for and not taken yet. The window announces each
// with the key BENCH_KEY, again after the next key typed while it waits, so
// that it reaches the program's wait for a command.
BenchRequest take_bench_request();
// True when the window is to put BENCH_KEY among the typed keys: a request
// not announced yet, or one still waiting when a key was typed.
bool bench_announcement_due(bool key_typed);

// ---- the page beside the canvas (web.cpp; the other hosts have none) ------------

// What the page asked of the program: a file that landed in the working
// folder to be opened by its content, the design as a download, or the
// design as a text project for a link.
enum PageRequestKind { PAGE_NONE, PAGE_OPEN, PAGE_DOWNLOAD, PAGE_LINK };
struct PageRequest {
    PageRequestKind kind = PAGE_NONE;
    std::string path;  // PAGE_OPEN: the file, a full path
};
// The oldest request not taken yet, PAGE_NONE for none. The host announces
// each with the key EXTENDED + SCAN_PAGE, repeated after the next key typed
// while a request waits, so that it reaches the program's wait for a command.
PageRequest take_page_request();
// Offers bytes to the user as a file to download, named name.
void page_download(const std::string& name, const std::string& bytes);
// Hands the page the design as a text project for a link to it; empty when
// the design cannot be written as one.
void page_link(const std::string& text_project);
// Holds the backup name (in the working folder) against the other programs
// that share the folder but not its file locks: the page's other tabs, by a
// Web Lock kept while the page lives. True when this program has it; always
// true for the other hosts.
bool hold_backup_name(const std::string& name);
// Tells the page whether the design holds work that Q would ask about, so
// that it warns before the tab closes.
void page_work_unsaved(bool unsaved);

// ---- key_script.cpp: the key script ------------------------------------------

// One item of a key script. Items are released when the clock reaches the
// sum of the {wait}s before them.
enum ScriptItemKind { SCRIPT_KEY, SCRIPT_MOVE, SCRIPT_CLICK, SCRIPT_SNAP };
struct ScriptItem {
    ScriptItemKind kind;
    uint64_t release_ms;  // virtual time at which the item can be taken
    int key;              // SCRIPT_KEY: ASCII, or EXTENDED + scan code
    int x, y;             // SCRIPT_MOVE, SCRIPT_CLICK: screen pixel
    int buttons;          // SCRIPT_CLICK: 1 left, 2 right, 4 middle
    std::string name;     // SCRIPT_SNAP: the file to write
};

// Where a key script is wrong: line and column from 1, and what is wrong.
struct ScriptError {
    int line = 0, column = 0;
    std::string message;
};

// Parses a key script. Returns true with the items, or false with the first
// error (unknown {name}, bad number, unclosed brace, a byte that is no key).
bool parse_key_script(std::string_view text, std::vector<ScriptItem>& items, ScriptError& error);
// Reads the key script file whole; false unless it is a regular file that
// could be read (a device such as /dev/zero never ends, a directory reads
// as nothing).
bool read_key_script_file(const std::string& path, std::string& text);

// ---- keyboard.cpp: PC key codes ---------------------------------------------

// PC scan codes of the extended keys; read_key gives 0 and then one of these.
enum ScanCode {
    SCAN_F1 = 59,
    SCAN_F10 = 68,
    SCAN_HOME = 71,
    SCAN_UP = 72,
    SCAN_PGUP = 73,
    SCAN_LEFT = 75,
    SCAN_RIGHT = 77,
    SCAN_END = 79,
    SCAN_DOWN = 80,
    SCAN_PGDN = 81,
    SCAN_DEL = 83,
    SCAN_BENCH = 254,  // no key: the bench window asked for a re-cut
    SCAN_PAGE = 255    // no key: the page beside the canvas asked something
};
constexpr int EXTENDED = 256;  // key code 256 + scan for an extended key in queues and scripts
constexpr int PAGE_KEY = EXTENDED + SCAN_PAGE;    // the command a page's request comes as
constexpr int BENCH_KEY = EXTENDED + SCAN_BENCH;  // the command the bench's re-cut comes as
constexpr int KEY_ENTER = 13, KEY_ESC = 27, KEY_BKSP = 8, KEY_TAB = 9;
constexpr int KEY_CTRL_Y = 25, KEY_CTRL_Z = 26;  // the control codes the PC gave those keys

// True when a key (or the scan code half of an extended key) can be read
// without waiting. Meant for loops that wait for input: presents the window,
// and headless, advances the clock to the next key's release time; with no
// items left in the key script it ends the program (script_ended).
bool key_waiting();

// Waits for a key and returns it: an ASCII code, or 0 followed on the next
// call by the scan code. Headless, mouse items passed on the way move the
// pointer; a script that has run out ends the program.
int read_key();

// The Esc check of long operations and timed pauses. True when Esc was
// pressed (and taken). In a window any other waiting key is read and
// discarded. From a key script only a released {Esc} at the head is seen
// (snapshots before it are written with it), never another key; a check that
// finds nothing advances the clock by 1 ms.
bool take_escape();

// ---- mouse.cpp: the mouse driver operations ----------------------------------

// Position in driver units and buttons (1 left, 2 right, 4 middle). The
// range's ends are the screen's first and last pixel. In a window a range
// finer than the screen is moved by pointer motion, one unit per pixel, and
// the pointer kept on the position's pixel, so a divisor slows the pointer.
// A script's {click} is held at one read and released at the next.
struct MouseState {
    int x, y, buttons;
};

int mouse_reset();                      // ranges back to the screen; the pointer's 3 buttons
MouseState mouse_read();                // current position and buttons
void mouse_set_position(int x, int y);  // in driver units
void mouse_set_range(int axis, int min, int max);  // axis 0 horizontal, 1 vertical

// ---- clock.cpp: time ----------------------------------------------------------

uint32_t clock_ticks();  // PC clock ticks, 18.2 per second, since the start
uint64_t clock_ms();     // milliseconds since the start (virtual when headless)
void delay_ms(int ms);   // waits, presenting; headless advances the clock

// ---- text_screen.cpp: the 80x25 text screen ------------------------------------

constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;

// One character cell: a PC character code and its attribute (low nibble
// foreground colour, next three bits background colour).
struct TextCell {
    uint8_t ch;
    uint8_t attr;
};

// Rows and columns count from 1, as on the PC.
void text_set_attribute(int attr);  // for the following writes and clears
void text_clear();                  // all cells blank in the attribute, cursor home
void text_goto(int row, int column);
void text_write(std::string_view text);   // at the cursor: \n, \r, \b, \t; scrolls at the bottom
TextCell text_cell(int row, int column);  // read back one cell
void text_put(int row, int column, TextCell cell);
void text_show_cursor(bool shown);

// Reads a line typed on the text screen, echoing it, until Enter; Backspace
// erases. Returns the line without the Enter, at most max_length characters.
std::string text_read_line(size_t max_length);

// A stream whose output is written to the text screen (text_write): the
// screen listing and the shell's output go here.
FILE* text_stream();

// ---- fonts: tables generated at build time from the console fonts ----------------

// Glyphs by PC character code: one byte per pixel row, top row first, the
// most significant bit leftmost. Codes without a glyph are blank.
extern const uint8_t font_8x8[256][8];
extern const uint8_t font_8x16[256][16];
// The Unicode code point each PC code stands for (0 for none): ASCII as
// itself, 16 the chooser's marker U+25B6, 160..255 as Latin-1.
extern const uint32_t pc_code_points[256];

// ---- snapshot.cpp: snapshots -----------------------------------------------------

// The texts of the three fields a graphics-mode .txt snapshot reports. The
// display sets them whenever it shows or clears a field (a leading tab and
// trailing blanks are dropped); clearviewport empties all three.
enum SnapField { SNAP_STATUS, SNAP_CUT, SNAP_PROMPT };
void set_snapshot_field(SnapField field, std::string_view text);

// Writes the screen as it is now: NAME.png the frame buffer unscaled (or the
// text screen in the 8x16 font) through the palette, NAME.txt the lines
// "status: ", "cut: ", "prompt: " with the field texts in graphics mode or
// the 25 rows in text mode, without trailing blanks. Returns false
// after a one-line message on standard error when the file cannot be written.
bool write_snapshot(const std::string& path);
// Text in PC character codes (as the fonts draw it) as UTF-8.
std::string pc_text_to_utf8(std::string_view text);

// ---- shell.cpp: command interpreter and printer port ------------------------------

// Runs the command line through the interpreter (COMSPEC with "/c" when set,
// else SHELL with "-c", else /bin/sh), its output shown on the text screen.
// An empty line runs the interpreter with no command. Returns its exit status,
// or -1 when it could not be started.
int run_command_interpreter(const std::string& line);

// Opens the printer port "lpt1" for bytes that reach it unchanged: the
// --printer target, else "|lp -o raw" when lp exists, else /dev/usb/lp0.
// Returns nullptr when it cannot be opened, after a line on standard error
// naming the target and the reason. A device is opened without blocking (a
// FIFO without a reader cannot be opened). SIGPIPE is ignored while it is
// open, so a command that stops reading makes the writes fail instead. A
// printer that takes no bytes for 10 seconds, or Esc while it waits, fails
// the writes.
FILE* open_printer();
// Closes the port; 0 when every byte was written and a printer command
// exited with status 0, else 1. A command still running 10 seconds after
// its input closed (or at Esc, or after the writes failed) is ended.
int close_printer(FILE* port);
