// orlith-tool run as a user runs it, in a temporary directory of its own.
// Needs ORLITH_TOOL, the path of the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Result {
    int status;
    std::string out, err;
};

class Tool : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orlith-tool-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    // Runs orlith-tool with the arguments (a shell word list).
    Result tool(const std::string& arguments)
    {
        std::string out = dir + "/stdout", err = dir + "/stderr";
        int raw = std::system(
            (std::string(ORLITH_TOOL) + " " + arguments + " >" + out + " 2>" + err).c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
    }

    nlohmann::json info(const std::string& file)
    {
        Result run = tool("info " + file);
        EXPECT_EQ(run.status, 0) << run.err;
        return nlohmann::json::parse(run.out);
    }

    std::string in_dir(const std::string& name) { return dir + "/" + name; }

    std::string dir;
};
