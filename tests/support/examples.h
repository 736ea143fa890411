// The designs in examples/, as the program opens them.
#pragma once

#include <cstdio>
#include <string>

#include "files/files.h"
#include "tests/support/headless_session.h"

// Saves examples/EXAMPLE (a text project) in dir as the binary project name.
// Needs ORLITH_SOURCE_DIR.
inline void save_example(const TempDir& dir, const std::string& example, const std::string& name)
{
    Stone stone;
    stone.time_lapse = 0;  // read silently
    std::FILE* in = std::fopen((ORLITH_SOURCE_DIR "/examples/" + example).c_str(), "r");
    ASSERT_NE(in, nullptr) << example;
    read_text_project(stone, in);
    std::fclose(in);
    ASSERT_EQ(save_project(stone, dir.file(name)), 0);
}
