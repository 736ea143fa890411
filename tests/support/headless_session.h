// The screen run in process on the headless host, driven by a key script, in
// a temporary directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "display/display.h"
#include "platform/platform.h"

// A fresh directory under the system's temporary folder, removed afterwards.
struct TempDir {
    std::filesystem::path path;

    TempDir()
    {
        std::string name = (std::filesystem::temp_directory_path() / "orlith-XXXXXX").string();
        if (!mkdtemp(name.data()))
            ADD_FAILURE() << "cannot make a temporary directory";
        path = name;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the headless host on the key script and enters graphics mode for the
// adapter letter, with the display as at program start.
inline void start_headless(const TempDir& dir, const std::string& keys, const char* adapter = "v")
{
    const std::string script = dir.file("test.keys");
    write_file(script, keys);
    HostOptions options;
    options.headless = true;
    options.keys_path = script;
    ASSERT_EQ(host_start(options), 0);
    screen = ScreenGeometry{};
    display = Display{};
    start_graphics(adapter);
}

// The text snapshot of the screen as it is now: the status, cut and prompt
// lines in graphics mode.
inline std::string snapshot_text(const TempDir& dir)
{
    const std::string path = dir.file("now.txt");
    EXPECT_TRUE(write_snapshot(path));
    return read_file(path);
}

inline std::string field_line(const char* field, const std::string& text)
{
    return std::string(field) + (text.empty() ? ":" : ": ") + text + "\n";
}

// The prompt line of a text snapshot written into dir, to its end, or "(none)".
inline std::string snapshot_prompt(const TempDir& dir, const std::string& snapshot)
{
    const std::string text = read_file(dir.file(snapshot));
    const size_t at = text.find("prompt:");
    return at == std::string::npos ? "(none)" : text.substr(at);
}
