// The GDP3DA reader on any bytes, then the export and the listing of what it read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "files/files.h"
#include "fuzz/fuzz_checks.h"
#include "listing/listing.h"

// Runs the input through an in-memory stream into read_gdp3da, whose result must be read or
// damaged. A damaged file's stone faces the same checks as a whole one, then both writers run on
// it and their text is thrown away.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // fmemopen may refuse a length of zero.
    if (size == 0)
        return 0;
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
    Stone stone;
    stone.time_lapse = 0;
    stone.hooks.show_message = [](const char*) {};
    int result = read_gdp3da(stone, stream);
    std::fclose(stream);
    require(result == GDP3DA_READ || result == GDP3DA_DAMAGED);
    require(stone.gear_teeth != 0);
    check_sound(stone);
    check_binary_round_trip(stone);

    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    write_gdp3da(stone, out);
    write_listing(stone, out, "fuzz", -8);
    std::fclose(out);
    std::free(text);
    return 0;
}
