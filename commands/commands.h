// The program as a cutter runs it: start-up, the command loop with undo and
// recovery after Esc, and one module per group of commands. Each module adds
// its handlers to the command table in loop.cpp and declares them here under
// its own banner.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "display/display.h"
#include "files/files.h"
#include "optics/optics.h"
#include "platform/platform.h"
#include "printing/printing.h"
#include "raytrace/raytrace.h"
#include "stone/stone.h"

constexpr const char* VERSION_TEXT = "Orlith 3.92";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// A stream that closes itself; the loop's open-file slot, closed by recovery.
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// A point a point command constructed, waiting for the post-command question.
struct NewPoint {
    double x = 0, y = 0, z = 0;  // stone units
    int16_t pending = 0;         // 1: offer it for the pending facet
};

// What C remembers of the tier it replaces until the new tier is cut.
struct ChangeMemory {
    int16_t old_tier = 0;       // tier number the new tier takes over
    double old_index = 0;       // index of the replaced facet, gear teeth
    std::string old_name;       // its name, empty for none
    Facet* position = nullptr;  // where in the list the new tier goes
    int16_t last_tier = 0;      // tier_counter at C: a tier above it is the new one
};

// Where the last backup went, which undo and recovery read.
enum BackupPlace : int16_t {
    BACKUP_IN_FOLDER,  // backup_path
    BACKUP_IN_STATE,   // state_backup_path: the design folder could not hold it
    BACKUP_IN_MEMORY,  // backup_copy: no file could
};

// The states the backup took, for Ctrl+Z and Ctrl+Y.
constexpr size_t HISTORY_LIMIT = 200;  // states kept; the oldest go first
struct History {
    std::deque<std::string> states;  // project file bytes, oldest first
    size_t shown = 0;       // the state the stone shows; states.size(): newer than every state
    bool stepping = false;  // a step writes the backup without recording it
};

// The loop's state, shared by the handlers from one command to the next.
struct LoopState {
    std::string backup_path;        // full path of the backup file in the design folder
    std::string state_backup_path;  // its place in the user's state folder; empty for none
    BackupLock backup_lock;         // holds the backup's name against other programs
    std::string backup_copy;        // the bytes of the last backup written or tried
    BackupPlace backup_place = BACKUP_IN_FOLDER;
    int16_t state_place_told = 0;       // 1 once "Backup kept in PATH" was shown
    std::string project_name;           // binary project file of s; set by S and O
    int16_t change_in_progress = 0;     // 1 from C until the replacing tier is cut
    std::string option_text;            // display option for the graphics start-up
    double cursor_x = 0, cursor_y = 0;  // cursor of the current command, pixels
    NewPoint new_point;
    Vec3 last_point{0, 0, 0};       // the point offered last
    Vec3 last_vector{0, 0, 0};      // from the point before it to last_point
    double last_vector_length = 0;  // dr of last_vector, set when it is shown
    double unit_scale = 1.0;        // units of the v command per stone unit
    int16_t list_indent = -999;     // listing indent of L; -999 not asked yet
    int16_t cut_result = 0;         // non-zero when this command cut a tier
    OpenFile open_file;             // a file a command has open
    ChangeMemory change;
    std::string answer;  // answer of the handlers' prompts
    History history;
    std::string bench_note;  // what the last re-cut from the bench's table did, or why not
};

// Everything the program works on: one instance, owned by run_program.
struct Program {
    Stone stone;
    PendingCut pending;
    LoopState loop;
    RayTrace ray;    // the w command's ray between traces
    DumpState dump;  // the screen dump's settings for the run
};

// A command handler gets the program with the cursor in loop.cursor_x/y.
using CommandHandler = void (*)(Program& program, int key);

// ---- loop.cpp: start-up, the command loop, undo, draw, time-lapse, zoom, help
struct Arguments {
    std::string option_text;  // display option, empty for none
    std::string file_name;    // project file to open, empty for none
};
Arguments parse_arguments(int argc, char** argv);
// The slot's backup file in the current directory, always as a full path.
std::string make_backup_path(int slot = 1);
// An answer to a yes/no question is yes when it begins with "y" or "Y".
bool is_yes(const std::string& answer);
// Start-up, the loop, the exit sequence. Returns the exit status.
int run_program(int argc, char** argv);
// Ties the engine and the pending cut to the screen and the backup file.
void connect_program(Program& program);
// One turn of the loop; false when the user quits.
bool command_turn(Program& program);
// After Esc unwound a command: close its file, end a change, restore the backup.
void recover(Program& program);
void post_command_steps(Program& program, int key);
// Writes the stone to the backup file, except while a tier change is in
// progress; where the design folder cannot hold it, to the state folder
// ("Backup kept in PATH" the first time); where that fails too, says so and
// keeps the copy in memory for undo.
void save_backup(Program& program);
// Removes the temporary backup files of free slots that killed programs left,
// then takes the first backup name that no other program in the folder holds
// (saying so when it is not ORLITH.BAK), and the newer of its two places for
// undo. False when no backup file can be had, why saying what each place
// answered: the backup is then kept in memory only.
bool take_backup(LoopState& loop, std::string& why);
// Replaces the stone with the last backup, from its file or the copy in memory.
void restore_backup(Program& program);
void undo_command(Program& program, int key);
void draw_command(Program& program, int key);
void time_lapse_command(Program& program, int key);
void zoom_command(Program& program, int key);
void help_command(Program& program, int key);

// ---- cutting.cpp: angle, index and points for the next facet, the index
// gear, symmetry, refractive index, and the vector between the last two points
void angle_command(Program& program, int key);             // a
void index_command(Program& program, int key);             // i
void take_angle_command(Program& program, int key);        // A
void jam_index_command(Program& program, int key);         // j
void edge_command(Program& program, int key);              // e
void facet_point_command(Program& program, int key);       // f
void meet_command(Program& program, int key);              // m
void pierce_command(Program& program, int key);            // p
void query_point_command(Program& program, int key);       // q
void z_intercept_command(Program& program, int key);       // Z
void gear_command(Program& program, int key);              // g
void symmetry_command(Program& program, int key);          // y
void refractive_index_command(Program& program, int key);  // I
void vector_command(Program& program, int key);            // v
void set_unit_command(Program& program, int key);          // V
// An answer to a numeric prompt: a value, none (Enter, Esc, blanks only, a
// word that is no number), or one out of range, refused with a message.
enum Answer { GIVEN, NO_VALUE, REFUSED };
// Asks prompt and reads a whole number in [low, high] into value; value stays
// as it was unless the answer is GIVEN.
Answer ask_whole(const char* prompt, long low, long high, long& value);
// Asks prompt and reads a real number, of any size, into value.
Answer read_real(const char* prompt, double& value);
// Asks a question answered by a word; false for no answer.
bool ask_word(const char* prompt, std::string& word);
// The facet under the cursor, or nullptr; point receives its point there.
Facet* facet_under_cursor(Program& program, Vec3* point = nullptr);
// The symmetry and mirror-image questions of y, also asked after X and M.
void symmetry_dialogue(Program& program);

// ---- file_commands.cpp: s S O N R W M E L l, output files and their questions
// Opens a design to read; null after "Cannot open NAME". Only a regular file
// holds a design: a directory holds none, and a device such as /dev/zero
// never ends.
std::FILE* open_input_file(const std::string& name);
// True when a design can be read from the file; false after "Cannot open
// NAME", or after "fread() error in restore()" for a file of no bytes, which
// holds no design (only the backup is created empty on purpose).
bool can_restore(const std::string& name);
// The part of path after its last "/", "\" or ":".
std::string base_name(const std::string& path);
// The unsaved-work question, "Not saved. Trash old project (y for yes)?",
// asked only when the design is not saved: true when it may be replaced.
bool may_replace_stone(Program& program);
// Opens an output file after the questions: "Write over NAME (y for yes)?"
// for an existing file, none for a writable device. On a refusal or failure
// the stream is null and the user has been told why.
OutputFile open_output_file(const std::string& path);
// Closes the file (it then replaces its target); 0 when every byte arrived,
// else 1 after "Error while writing file" and "NAME kept as it was" (the old
// target is left as it was), or "NAME corrupt!" for a device written directly.
int check_write_error(OutputFile& out, const std::string& name);
void save_command(Program& program, int key);  // s and S
void open_command(Program& program, int key);
void new_command(Program& program, int key);
void read_text_command(Program& program, int key);
void import_command(Program& program, int key);  // ends with the symmetry dialogue
void write_text_command(Program& program, int key);
void export_command(Program& program, int key);
void list_file_command(Program& program, int key);
void list_screen_command(Program& program, int key);

// ---- editing.cpp: k K n b B C, and the completion of a tier change ---------
void kill_command(Program& program, int key);    // k and K
void name_command(Program& program, int key);    // n
void blink_command(Program& program, int key);   // b and B
void change_command(Program& program, int key);  // C
// Post-command step 3: the tier just cut takes over the tier C removed.
void complete_change(Program& program);
// Ends a change in progress and forgets what C remembered.
void end_change(LoopState& loop);
// "Change in progress" for the commands that must wait until C is complete:
// true when one is, after the message.
bool waits_for_change(const Program& p);

// ---- transforms.cpp: X T r c x -------------------------------------------------
void scale_command(Program& program, int key);      // X
void tan_ratio_command(Program& program, int key);  // T
void rotate_command(Program& program, int key);     // r
void centre_command(Program& program, int key);     // c
void transfer_command(Program& program, int key);   // x
// What the questions of X and its transform did.
enum ScaleDialogResult : int16_t {
    SCALE_NOT_DONE = -1,
    SCALE_DONE = 0,       // the symmetry kept
    SCALE_STRETCHED = 1,  // along x or y: the symmetry may be broken
};
ScaleDialogResult scale_dialog(Program& program);
// Changes the heights of the crown (old > 0) or the pavilion (old < 0) so
// that a facet of angle old gets angle new, running before_change (the
// backup) first, but not when it refuses with "Bad scale factor".
void tan_ratio_side(Stone& stone, double old_angle, double new_angle,
                    const std::function<void()>& before_change);
// The questions of r and the rotation about the axis of the view.
void rotate_in_view(Program& program, int view);

// ---- playback.cpp: P D -----------------------------------------------------------
void playback_command(Program& program, int key);  // P and D

// ---- trace.cpp: w, and the screen dump behind F10 and "|" ----------------------
void trace_command(Program& program, int key);  // w
// Lets the dump key run the dump dialogue, files going through open_output_file.
void connect_screen_dump(Program& program);

// ---- history.cpp: Ctrl+Z and Ctrl+Y through the states the backup took
// A state the backup takes: the steps ahead of the one shown are dropped and
// the state becomes the newest (once, when it is the newest already).
void history_record(History& history, const std::string& state);
// A new design, an open or a read: the design before it, the newest state,
// stays as the only one, a single step back.
void history_restart(History& history);
// After a command: when the stone no longer shows the state stepped back to
// (u, Esc, a setting changed), the steps ahead of it are dropped.
void history_follow(History& history, Stone& stone);
// True when Ctrl+Y has a state to step forward to: work that is only in the
// history.
bool history_has_steps_ahead(const History& history);
// Ctrl+Z one state back, Ctrl+Y one forward, each redrawing as u does; the
// status field says "Step K of N".
void history_command(Program& program, int key);

// ---- optics_view.cpp: the face-up view beside the design (--optics), and its
// picture when the program ends (--optics-snap)
constexpr const char* NOT_CLOSED_TEXT = "Stone is not closed: optics needs a crown and a pavilion";
// What the view shows for one state of the stone.
struct ViewStone {
    std::string refusal;  // why the optics refuse the stone; empty when they can evaluate it
    OpticsPlanes planes;  // the stone's planes, when not refused
    double refractive_index = 0;  // the stone's R.I., when not refused
    BenchSettings bench;          // the light, pavilion, tilt and head the bench chose
};
ViewStone view_stone(const Stone& stone);
// The lines under the picture: the ISO and COS figures at the optics' own
// default size, the tilt and the head, the pavilion's light and the
// picture's; or the refusal. Both return 0 when *cancel became true first
// (cancel may be null); threads 0 means every core.
int view_lines(const ViewStone& s, int threads, std::vector<std::string>& lines,
               const std::atomic<bool>* cancel);
// The picture, size pixels a side: the face-up render at the stone's R.I.
// in the bench's light.
int view_picture(const ViewStone& s, int size, int threads, std::vector<uint8_t>& rgb,
                 const std::atomic<bool>* cancel);
// Starts following the stone when a worker (true for the view's window) or
// --optics-snap wants it: the worker renders each change, and the host's exit
// writes --optics-snap. A running worker is stopped first.
void start_optics_view(const Stone& stone, bool worker);
// At the program's end: the worker stops, and --optics-snap is written with
// the stone as the view last saw it, rendered here so that it never depends
// on timing.
void finish_optics_view();
// After a command: when the stone's planes or R.I. changed since the view
// last saw them, the worker is handed the new stone, cancelling its render.
void update_optics_view(const Stone& stone);

// ---- bench_table.cpp: the bench's tier table, and the re-cut its Enter asks for
// The table of the stone's tiers as the listing has them: number, name,
// angle (the pavilion's below 0), facet count and index set, the listing's
// T/W, C/W and P/W under them, and the note.
BenchTable bench_table(const Stone& stone, const std::string& note);
enum BenchRecutResult : int {
    BENCH_RECUT_DONE = 0,  // the design re-cut, one step of the history
    BENCH_NO_ANSWER = 1,   // nothing typed: nothing asked
    BENCH_REFUSED = 2,     // the design and the history as they were
};
// Re-cuts the tier (its number) at the angle answered, as orlith-tool recut
// --set does with its default step: the tiers cut to its meets follow. An
// angle typed without a sign stands on the tier's side of the girdle. The
// loop's bench_note says which tiers followed to which angles, or why the
// re-cut was refused.
BenchRecutResult bench_recut(Program& program, int16_t tier, const std::string& answer);
// The loop's BENCH_KEY: the re-cut the table asked for.
void bench_request_command(Program& program);
// Hands the bench window the table of the stone as it is now, when it changed.
void update_bench_table(const Program& program);
