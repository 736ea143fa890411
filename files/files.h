// Project files and interchange: the binary project file, the text project
// file, the GDP3DA exchange format and the file chooser.
#pragma once

#include <cstdio>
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
// Writes the backup's bytes as save_project does, silently; where no file can
// be made beside it, the existing file is written in place. 0 when written.
int write_backup(const std::string& path, const std::string& bytes);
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
// other settings; each distance with the digits that read it back as the
// same plane. False, the text unfinished, when a value is not finite.
bool text_project_text(const Stone& stone, std::string& text);
int write_text_project(const Stone& stone, FILE* stream);
// Re-cuts every tier line into the stone. Returns the number of lines refused
// because their numbers make no plane or setting (each reported with a message).
int read_text_project(Stone& stone, FILE* stream);
// The same; lines_taken receives the number of setting and tier lines whose
// numbers read: none, and the file is no design.
int read_text_project(Stone& stone, FILE* stream, int& lines_taken);

// ---- output_file.cpp: output that replaces its target only when complete ----
// A regular (or new) file is written to a temporary file beside it and renamed
// over it by close_output; a device or pipe is written directly.
struct OutputFile {
    FILE* stream = nullptr;  // nullptr when the file could not be opened
    std::string target;      // the file the temporary one replaces
    std::string temp_path;   // empty when writing directly
};
OutputFile open_output(const std::string& path);
// Closes the stream; 0 when every byte reached the target, 1 otherwise (the
// temporary file is removed and the target is as it was).
int close_output(OutputFile& out);
// Closes the stream and removes the temporary file: the target stays as it
// was.
void abandon_output(OutputFile& out);
// Removes the temporary file of the output open last, if it is still open:
// what SIGINT and SIGTERM do while an output is open, before they take
// their course. Safe in a signal handler.
void remove_partial_output();

// ---- gdp3da.cpp: the GDP3DA exchange format ----------------------------------
// Writes the stone, heights from the bottom of the crown (from the lowest corner
// when there is no crown). The corners' side values are overwritten.
void write_gdp3da(Stone& stone, std::FILE* stream);
enum Gdp3daResult : int {
    GDP3DA_READ = 1,       // read as its counts say, the format's own warnings included
    GDP3DA_NO_STREAM = 0,  // a null stream: nothing done
    GDP3DA_DAMAGED = -1,   // bad counts or numbers, an early end: the stone holds what read correctly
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
// Corners closer than the clip's merge distance in proportion to the stone's
// reach welded into one vertex, each ring
// turned to run counter-clockwise seen from outside, split where a corner of
// a neighbour lies on its edge, and fanned, so that on a closed stone every
// edge is shared by two triangles running opposite ways.
Mesh build_mesh(const Stone& stone);
// Every edge shared by exactly two triangles running opposite ways.
bool mesh_is_closed(const Mesh& mesh);
// Binary STL, its header "Orlith NAME"; coordinates multiplied by scale.
void write_stl(const Mesh& mesh, const std::string& name, double scale, std::FILE* out);
// OBJ with one group per facet, named after it or, unnamed, tTIER_K (its
// place K in the tier, from 1).
void write_obj(const Stone& stone, const Mesh& mesh, const std::string& name, double scale,
               std::FILE* out);
