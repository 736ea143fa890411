// orlith-tool's commands and what they share: the parsed command line, reading
// a design in any format, and writing an output that replaces its target only
// when complete. Each command is a row of COMMANDS in orlith_tool.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "optics/optics.h"
#include "optimise/optimise.h"
#include "sheets/sheets.h"
#include "stone/stone.h"

enum ExitStatus {
    EXIT_DONE = 0,     // warnings may have been printed
    EXIT_REFUSED = 1,  // the reader refused the content, or it cannot be evaluated
    EXIT_USAGE = 2,    // usage, an unreadable input or an unwritable output
};

// The command line after the program name: file names and option values.
struct ToolArguments {
    std::string command;
    std::vector<std::string> files;
    std::map<std::string, std::string> options;  // "--to" -> "text"
};

// ---- orlith_tool.cpp: the command line, the formats, info, list, convert ----
// Parses the command line into args: options (rows of OPTIONS) anywhere, the
// first other word the command, the rest file names. False after a message.
bool parse_arguments(int argc, char** argv, ToolArguments& args);
// The command the arguments name, run; returns the exit status.
int tool_main(int argc, char** argv);
// The option's value, empty when it was not given.
std::string option(const ToolArguments& args, const char* name);
// The option's value as a finite number, all of it; false when it is not one.
bool number_option(const ToolArguments& args, const char* name, double& value);
// --width-mm and --sg, where given, numbers in their ranges; false after a
// message.
bool measures_in_range(const ToolArguments& args);
// --width-mm W and --sg G, once measures_in_range took them: false when G
// is given without W; each 0 when not given.
bool size_options(const ToolArguments& args, double& width_mm, double& sg);
// Whether the signal was ignored when the tool started, as a script's "cmd &"
// ignores SIGINT: such a signal is left ignored, not handled.
bool ignored_at_start(int signal_number);
// Prints the usage of every command to standard error; returns EXIT_USAGE.
int usage();
// Standard output written and flushed; EXIT_USAGE after a message when not.
int output_status();
// Reads the design at path (format from, or detected when empty) as the
// program would show it, cut-off facets reported and removed.
int read_design(Stone& stone, const std::string& path, const std::string& from);
// Writes path with write; the target is replaced only when complete.
int write_stream(Stone& stone, const std::string& path,
                 const std::function<void(Stone&, FILE*)>& write);
// Says on standard error where GDP3DA's digits move the stone's corners.
void warn_of_gdp3da_precision(Stone& stone);
// Writes the design as a bin, text or gdp3da file, as convert --to names it.
int write_design(Stone& stone, const std::string& path, const std::string& to);
// The listing's proportions into j as info gives them, each null where the
// listing leaves it out.
void proportions_info(const Stone& stone, nlohmann::ordered_json& j);

// ---- mesh_command.cpp: convert --to stl|obj -----------------------------------
bool is_mesh_format(const std::string& name);
// Writes the stone as a closed triangle mesh, in millimetres with --width-mm.
int convert_to_mesh(const ToolArguments& args);

// ---- optics_command.cpp: the face-up figures and picture ----------------------
// read_design, then a stone that is not closed is refused (EXIT_REFUSED): the
// evaluation and the mesh export need a solid.
int read_closed_design(Stone& stone, const ToolArguments& args);
// Where two facets lie in one plane, says so on standard error: the cause of
// an outline that does not close.
void name_facets_in_one_plane(const Stone& stone);
// --tilt as "A,B,..." or "A:B:S" (A, A+S, ... up to B); an empty text is 0.
// False when a tilt lies beyond +-89 degrees or the list holds more than 1000.
bool parse_tilts(const std::string& text, std::vector<double>& tilts);
int command_optics(const ToolArguments& args);
// One tilt's figures as optics prints them.
nlohmann::ordered_json tilt_figures(double tilt, const FaceUpFigures& figures);
// A frame's figures, or their mean, without the tilt.
nlohmann::ordered_json figures_json(const FaceUpFigures& figures);
// The figures of a closed stone at tilt 0 with the default settings and its R.I.
nlohmann::ordered_json default_figures(const Stone& stone);
int command_render(const ToolArguments& args);
// The face-up ISO picture of a closed stone at its R.I., and its figures.
void face_up_for_sheet(const Stone& stone, SheetPicture& picture);

// ---- recut_command.cpp: recut -----------------------------------------------------
// The plan's tier that word names, uniquely, or numbers (its tier); a usage
// error after a message when there is none or the name is shared.
int find_tier(const RecutPlan& plan, const std::string& word, int& place);
// --step (degrees, default 0.01) and --width-mm (default 10) of recut,
// optimise and tolerance; false after a message.
bool grid_options(const ToolArguments& args, double& step, double& width_mm);
// --ri of recut and optimise, the R.I. the design is given before the work:
// 0 when not given; false after a message when it lies beyond 1 to 10.
bool material_option(const ToolArguments& args, double& ri);
// The design as a file of the format to (bin, text, gdp3da) holds it: its
// bytes, and back, the design read back from them as a reader shows it.
// False after a message when a value cannot be written.
bool written_design(Stone& stone, const std::string& to, std::string& bytes, Stone& back);
// Writes the bytes to path; the target is replaced only when complete.
int write_bytes(Stone& stone, const std::string& path, const std::string& bytes);
int command_recut(const ToolArguments& args);

// ---- optimise_command.cpp: optimise --------------------------------------------
int command_optimise(const ToolArguments& args);

// ---- tolerance_command.cpp: tolerance ----------------------------------------------
int command_tolerance(const ToolArguments& args);

// ---- diff_command.cpp: diff ----------------------------------------------------
int command_diff(const ToolArguments& args);

// ---- sheet_command.cpp: sheet -------------------------------------------------
int command_sheet(const ToolArguments& args);
// The format a drawing's file name asks for among the allowed; false when none.
bool drawing_format(const std::string& path, const std::vector<SheetFormat>& allowed,
                    SheetFormat& format);
// Writes a drawing that render (a SheetResult) made into bytes, or says why not.
int write_drawing(Stone& stone, const std::string& path, int result, const std::string& bytes);

// ---- progress.cpp: the progress line of long work -------------------------------
// The line for done of total after elapsed_s seconds ("120/512 done, 0:42
// left"), or "" when none is due: too early to tell, finished, or work whose
// whole time comes to about a second or less.
std::string progress_text(int64_t done, int64_t total, double elapsed_s);
// Runs work, which counts in done what it has done of total; while it runs,
// standard error shows the progress line when it is a terminal. The line is
// cleared at the end.
void with_progress(int64_t total, const std::atomic<int64_t>& done,
                   const std::function<void()>& work);
