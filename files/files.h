// Project files and interchange: the binary project file, the text project
// file and the GDP3DA exchange format (the file chooser lives in display/).
#pragma once

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "stone/stone.h"

constexpr double END_OF_FACETS = -99999.0;  // marks the trailer of a binary project file

// ---- format.cpp: which format a design file is in ---------------------------
enum DesignFormat : int {
    FORMAT_UNREADABLE = -1,  // the stream could not be read or set back
    FORMAT_BINARY = 0,
    FORMAT_TEXT = 1,
    FORMAT_GDP3DA = 2,
};
// Tells the format from the first 64 KiB from the stream's position, and sets
// the stream back there: a first line of five comma-separated integers is
// GDP3DA; printable characters, tabs, line ends and bytes 0x80-0xFF only a
// text project; anything else binary.
DesignFormat detect_format(std::FILE* stream);
// Opens path with the mode when it is a regular file, else nullptr: a device
// such as /dev/zero never ends, a FIFO waits for a writer, a directory holds
// no design.
std::FILE* open_regular_file(const std::string& path, const char* mode);

// ---- project_file.cpp: the binary project file -------------------------------
// The file's bytes for the stone and its settings; clears the ray hints.
std::string project_bytes(Stone& stone);
// Returns 0 when written, 1 when the file could not be opened or a write
// failed; an existing file is then left as it was.
int save_project(Stone& stone, const std::string& path);
enum RestoreResult : int {
    PROJECT_RESTORED = 0,  // settings the dialogues refuse may have been kept, with a message
    PROJECT_REFUSED = 1,   // the facets could not be read: the stone holds those read before
};
// Replaces the stone and the settings; reports every failure with a message.
int restore_project(Stone& stone, const std::string& path);
// The same from the bytes of a project file.
int restore_project_bytes(Stone& stone, const std::string& bytes);

// ---- text_project.cpp: the text project file ---------------------------------
struct TierIndex {
    double index;      // gear teeth
    std::string name;  // empty when no facet of the tier has a name
};
TierIndex tier_index_and_name(const Stone& stone, const Facet& facet);
enum TextWriteResult : int {
    TEXT_WRITTEN = 0,
    TEXT_OUT_OF_RANGE = 1,  // a value is not finite: nothing was written
};
// The file's text: a tier line for each set of a tier's facets that the
// symmetry cuts from one of them, a y line before it where the set needs
// other settings; each number on the grid of a cutter's machine where that
// reads back within 1e-12 of the reach, else with the digits that do. False, the text unfinished,
// when a value is not finite.
bool text_project_text(const Stone& stone, std::string& text);
int write_text_project(const Stone& stone, FILE* stream);
// Re-cuts every tier line into the stone. Returns the number of lines refused
// because their numbers make no plane or setting (each reported with a message).
int read_text_project(Stone& stone, FILE* stream);
// The same; lines_taken receives the number of setting and tier lines whose
// numbers read: none, and the file is no design.
int read_text_project(Stone& stone, FILE* stream, int& lines_taken);
// The same from the text of a file; also 1 when the text cannot be read at all.
int read_text_project_text(Stone& stone, const std::string& text);
// The number of setting and tier lines whose numbers read, with nothing cut:
// none, and the file is no design.
int text_design_lines(FILE* stream);

// ---- output_file.cpp: output that replaces its target only when complete ----
// A regular (or new) file is written to a temporary file beside it and renamed
// over it by close_output; a device or pipe is written directly. A symbolic
// link is followed to the file it names (made where it dangles), but in a
// world-writable sticky folder only a link of the user's own or of the
// folder's owner, as the system's protected-links rule has it.
enum OutputOpening : int {
    OUTPUT_OPENED = 0,        // the stream is open
    OUTPUT_CANNOT_OPEN = 1,   // no file can be made there, or the target is protected
    OUTPUT_FOREIGN_LINK = 2,  // a link another user planted: nothing was written
};
enum OutputMode : int {
    OUTPUT_AS_TARGET = 0,  // the target's permissions, a new file's from the umask
    OUTPUT_PRIVATE = 1,    // 0600 whatever the target's were: backups are designs
};
struct OutputFile {
    FILE* stream = nullptr;            // nullptr when the file could not be opened
    std::string target;                // the file the temporary one replaces
    std::string temp_path;             // empty when writing directly
    int opening = OUTPUT_CANNOT_OPEN;  // an OutputOpening: why stream is nullptr, if it is
};
// The file a write to path replaces: the links of the last part followed as
// far as they go, so that a link keeps pointing at its file and a dangling
// one has its file made where it points. Folders on the way are left to the
// system, which follows their links by the same rule. OUTPUT_OPENED when path
// is that file; OUTPUT_FOREIGN_LINK where a link may not be followed,
// OUTPUT_CANNOT_OPEN where the links loop.
int follow_links(std::string& path);
OutputFile open_output(const std::string& path, OutputMode mode);
OutputFile open_output(const std::string& path);  // OUTPUT_AS_TARGET
// Closes the stream; 0 when every byte reached the target, 1 otherwise (the
// temporary file is removed and the target is as it was). After the rename
// the folder is synced too, so that the new name survives a power cut.
int close_output(OutputFile& out);
// How a write into an output ended.
enum WriteResult : int {
    WRITE_DONE = 0,
    WRITE_NOT_OPENED = 1,  // open_output gave no stream
    WRITE_FAILED = 2,      // a byte did not reach the target, which stays as it was
};
// Writes into out, as open_output left it, with write (or the bytes), and
// closes it so that the target is replaced: a WriteResult.
int finish_output(OutputFile& out, const std::function<void(FILE*)>& write);
int finish_output(OutputFile& out, const std::string& bytes);
// Closes the stream and removes the temporary file: the target stays as it
// was.
void abandon_output(OutputFile& out);
// The line that follows a failed write's error message: "NAME kept as it
// was" where the write went to a temporary file, "NAME corrupt!" where it
// went straight into the device.
std::string failed_write_text(const OutputFile& out, const std::string& name);
// Why open_output gave no stream: "NAME is a link owned by another user", or
// "Cannot open NAME".
std::string open_failure_text(const OutputFile& out, const std::string& name);
// Removes the temporary file of the output open last, if it is still open:
// what SIGINT and SIGTERM do while an output is open, before they take
// their course (unless they were ignored). Safe in a signal handler.
void remove_partial_output();
// The start of the temporary file's name for a target named name (no
// folder): the name, shortened to leave room, and ".partial-"; six letters
// of chance follow it.
constexpr const char* PARTIAL_SUFFIX = ".partial-";
constexpr size_t PARTIAL_CHANCE_LETTERS = 6;  // what mkstemp adds
// The longest name whose temporary file's name holds all of it.
constexpr size_t WHOLE_IN_PARTIAL =
    NAME_MAX - std::char_traits<char>::length(PARTIAL_SUFFIX) - PARTIAL_CHANCE_LETTERS;
std::string partial_prefix(const std::string& name);
// Puts the folder that holds path (a file's, "." for a bare name) on the
// disk, so that a rename in it survives a power cut. 0 when done.
int sync_folder(const std::string& path);
// The text with bytes below 0x20 and 0x7f written as \xHH: a path or a
// message holding one, as shown on the screen or standard error.
std::string printable(const std::string& text);

// ---- backup_file.cpp: where a program keeps its backup ---------------------
// Each program in a design folder holds a backup name of its own there, by a
// lock; where the folder cannot hold the backup, it is kept under the same
// name in the user's state folder. The names and the choice of the first free
// one serve any host; the lock here is flock.
constexpr int MAX_BACKUP_SLOT = 99;
// The backup's name in the design folder: "ORLITH.BAK" for slot 1, then
// "ORLITH-2.BAK", "ORLITH-3.BAK", ...
std::string backup_name(int slot);
// The user's state folder for Orlith: $XDG_STATE_HOME/orlith, by default
// ~/.local/state/orlith; empty when neither says where.
std::string state_folder();
// Makes the state folder where it is missing (0700), and takes from a
// folder of the user's the rights of others; true when it is there, else
// false with errno set.
bool make_state_folder();
// The backup's name in the state folder for the design folder (an absolute
// path): the path with each "/" as "%2F" (and "%" as "%25") and ".BAK" added
// for slot 1, then "%2FORLITH-2.BAK" and so on. A name longer than a
// directory entry holds is cut to a readable start, "~", a hash of the whole
// name in 16 hex digits and ".BAK", short enough for its temporary file.
std::string state_backup_name(const std::string& folder, int slot);
enum BackupClaim {
    CLAIM_TAKEN,   // the slot is this program's
    CLAIM_HELD,    // another program holds it
    CLAIM_FAILED,  // no file can be had for it
};
// The first slot from 1 that claim gives CLAIM_TAKEN, passing the held ones;
// 0 when a claim fails or every slot is held.
int take_backup_slot(const std::function<BackupClaim(int slot)>& claim);

// The lock that holds a backup's name: on the file of that name, kept across
// the writes that replace it.
struct BackupLock {
    int fd = -1;       // -1 for none
    std::string path;  // the name it holds
};
// Takes the lock on the slot's file in the design folder (created empty, 0600,
// when absent), or, where no such file can be opened, on the one in the state
// folder (state_path, empty for none). On CLAIM_FAILED, why says what each
// place answered: "PATH: REASON; PATH: REASON".
BackupClaim claim_backup(const std::string& folder_path, const std::string& state_path,
                         BackupLock& lock, std::string& why);
// Removes the user's own temporary backup files that killed programs left, in
// the design folder (absolute) and in the state folder (empty for none), of
// every slot no running program can be holding (a lock file this user cannot
// open counts as held); the number removed.
int remove_stale_partials(const std::string& folder, const std::string& state);
void release_backup_lock(BackupLock& lock);
// True when the file at state_path exists and is newer than the one at
// folder_path (or that one is missing).
bool is_newer_backup(const std::string& state_path, const std::string& folder_path);
// Writes the backup's bytes, 0600, to a temporary file beside path that
// replaces it when complete; silent. With a lock, the
// new file takes it over before it gets the name. 0 when written.
int write_backup(const std::string& path, const std::string& bytes, BackupLock* lock);

// ---- gdp3da.cpp: the GDP3DA exchange format ----------------------------------
// Writes the stone, heights from the bottom of the crown (from the lowest corner
// when there is no crown). The corners' side values are overwritten.
void write_gdp3da(Stone& stone, std::FILE* stream);
// A design the format holds to this share of the width needs no warning.
constexpr double GDP3DA_HOLDS = 1e-9;
// "GDP3DA keeps 8 significant digits: corners move by up to D of the width"
// where the file would move a corner by more than GDP3DA_HOLDS, else empty.
// The corners' side values are overwritten.
std::string gdp3da_precision_warning(Stone& stone);
enum Gdp3daResult : int {
    GDP3DA_READ = 1,       // read as its counts say, the format's own warnings included
    GDP3DA_NO_STREAM = 0,  // a null stream: nothing done
    GDP3DA_DAMAGED =
        -1,  // bad counts or numbers, an early end: the stone holds what read correctly
};
// Appends the facets of a GDP3DA stream and rescales the stone to a reach of 1.
// Problems are shown through the message hook. Returns a Gdp3daResult.
int read_gdp3da(Stone& stone, std::FILE* stream);

// ---- mesh.cpp: the stone as a closed triangle mesh ---------------------------
struct MeshTriangle {
    int v[3];            // vertex numbers, counter-clockwise seen from outside
    const Facet* facet;  // the facet it covers part of
};
struct Mesh {
    std::vector<Vec3> vertices;           // stone units
    std::vector<MeshTriangle> triangles;  // grouped by facet, in list order
};
// Each facet with a polygon as the face its plane makes on the solid those
// facets bound, cut afresh from the planes (so a corner the cutting's merges
// left out of a ring is there), edges shorter than the clip's merge distance
// in proportion to the stone's reach joined into one vertex, each face turned
// to run counter-clockwise seen from outside and fanned, so that on a closed
// stone every edge is shared by two triangles running opposite ways.
Mesh build_mesh(const Stone& stone);
// Every edge shared by exactly two triangles running opposite ways.
bool mesh_is_closed(const Mesh& mesh);
// Binary STL, its header "Orlith NAME"; coordinates multiplied by scale.
void write_stl(const Mesh& mesh, const std::string& name, double scale, std::FILE* out);
// OBJ with one group per facet, named after it or, unnamed, tTIER_K (its
// place K in the tier, from 1).
void write_obj(const Stone& stone, const Mesh& mesh, const std::string& name, double scale,
               std::FILE* out);
