// Project files and interchange: the binary project file, the text project
// file, the GDP3DA exchange format and the file chooser.
#pragma once

#include <cstdio>
#include <string>

#include "stone/stone.h"

constexpr double END_OF_FACETS = -99999.0;  // marks the trailer of a binary project file

// ---- project_file.cpp: the binary project file -------------------------------
// skip_path: while a tier change is in progress the loop passes the backup path
// here, and a save to it is skipped (result 0). Empty otherwise.
int save_project(Stone& stone, const std::string& path, const std::string& skip_path = "");
void restore_project(Stone& stone, const std::string& path);
