// The text project reader on any text. A budget of clips stands in for the
// user's Esc, so that a huge symmetry ends like an interrupted cut.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "files/files.h"
#include "fuzz/fuzz_checks.h"

constexpr int CLIP_BUDGET = 20000;  // a few seconds of clipping at most

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
    Stone stone;
    stone.time_lapse = 0;
    int clips = 0;
    stone.hooks.show_message = [](const char*) {};
    stone.hooks.check_interrupt = [&clips] {
        if (++clips > CLIP_BUDGET)
            throw Interrupted{};
    };
    try {
        read_text_project(stone, stream);
        purge_cut_off(stone);
    } catch (const Interrupted&) {
    }
    std::fclose(stream);
    check_sound(stone);
    check_binary_round_trip(stone);

    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    write_text_project(stone, out);
    std::fclose(out);
    std::free(text);
    return 0;
}
