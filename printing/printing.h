// The screen dump: the graphics screen copied pixel for pixel to a LaserJet
// (PCL raster graphics, to the printer port or into a file) or to a
// Proprinter (8-pin bit images, to the printer port), screen rows repeated so
// that the printout keeps the screen's proportions. A pixel prints as a dot
// when it is not the background colour.
#pragma once

#include <cstdio>
#include <string>

#include "files/files.h"

// What the dump keeps for the whole run.
struct DumpState {
    double printer_aspect = 0;  // Proprinter's printed row spacing per pixel width; 0 = ask
};

// How a dump reaches a file: the program's output-file dialogue.
struct DumpFiles {
    // Opens the file after the questions (writing over, write protection);
    // a null stream when there is none, the user told why.
    OutputFile (*open)(const std::string& name);
    // Closes it; 0 when every byte arrived, else 1 with the failure reported.
    int (*close)(OutputFile& out, const std::string& name);
};

// ---- dump.cpp: the dialogue and the two printers -------------------------------
// The dump key's dialogue: which printer, and for the Proprinter its aspect
// (asked once per run). "Dump done" follows only a dump that was written.
void screen_dump_dialogue(DumpState& state, const DumpFiles& files);
// The LaserJet dump to the printer port, or into a file asked for when
// to_file is 1. Returns 1 when written, 0 when no file was given or taken,
// -1 when it failed (reported with a message).
int dump_hp(int to_file, const DumpFiles& files);
// The Proprinter dump to the printer port; results as dump_hp.
int dump_ibm(double aspect);
// The byte streams of the two dumps from the screen as it is now; they stop
// early when the stream reports an error.
void write_hp_raster(std::FILE* out);
void write_ibm_bit_image(std::FILE* out, double aspect);
