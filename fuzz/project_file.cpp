// The binary project file reader on any bytes. Whatever it keeps must be sound,
// and saving it must give a file that restores to the very same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "files/files.h"
#include "fuzz/fuzz_checks.h"
#include "listing/listing.h"

// Takes the input through real files, since restore_project and save_project work on paths. The
// stone kept from the raw bytes is checked, measured and written as text, then saved, restored and
// saved again. Only the two saves are compared, as the input may hold bytes the reader drops. The
// process id in each path keeps fuzzers running side by side off each other's files.
static std::string temp_path(const char* name)
{
    return "/tmp/orlith-fuzz-" + std::to_string(getpid()) + "-" + name;
}

static const std::string input = temp_path("input.bin"), saved = temp_path("saved.bin"),
                         again = temp_path("again.bin");

static void remove_temp_files()
{
    for (const std::string* path : {&input, &saved, &again})
        unlink(path->c_str());
}

static std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

static void quiet(Stone& stone)
{
    stone.hooks.show_message = [](const char*) {};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initialiser registers the cleanup once per process. Coming after the path strings
    // are built, it runs at exit before they are destroyed.
    static const int registered = std::atexit(remove_temp_files);
    (void)registered;
    FILE* out = std::fopen(input.c_str(), "wb");
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    Stone stone;
    quiet(stone);
    restore_project(stone, input);
    check_sound(stone);
    // The results are dropped: these calls just have to get through whatever the reader kept.
    stone_extents(stone);
    table_extent(stone);
    stone_volume(stone);
    FILE* text = std::fopen("/dev/null", "w");
    write_text_project(stone, text);
    std::fclose(text);

    require(save_project(stone, saved) == 0);
    Stone restored;
    quiet(restored);
    restore_project(restored, saved);
    check_sound(restored);
    require(restored.facet_count == stone.facet_count);
    require(save_project(restored, again) == 0);
    require(read_file(again) == read_file(saved));
    return 0;
}
