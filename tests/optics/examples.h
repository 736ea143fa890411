// The designs of examples/, read for the optics tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "files/files.h"

inline void read_example(Stone& stone, const char* file)
{
    stone.time_lapse = 0;
    std::string path = std::string(ORLITH_SOURCE_DIR) + "/examples/" + file;
    FILE* in = std::fopen(path.c_str(), "r");
    ASSERT_TRUE(in) << path;
    read_text_project(stone, in);
    std::fclose(in);
}
