/*
 * Checks how detect_format tells the three design formats apart from the start of a stream, and
 * that it reads little of a huge file. The streams come from fopencookie, whose callbacks make up
 * the bytes of a CountingFile as they are asked for, so 3 GB takes neither disk nor memory. The
 * helper detected runs the detection, checks that the stream is back at its start and returns the
 * format; the count of bytes handed out stays in the CountingFile for the test to limit.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "files/files.h"

namespace {

// A stream of a huge file that repeats a pattern after its first bytes and
// counts the bytes it hands out.
struct CountingFile {
    // The pattern may be empty only if size ends within head, since its length is used as a
    // divisor.
    std::string head, pattern;
    long long size;
    long long position = 0;
    long long given = 0;
};

ssize_t read_counting(void* cookie, char* buffer, size_t size)
{
    auto& file = *static_cast<CountingFile*>(cookie);
    size_t n = 0;
    for (; n < size && file.position < file.size; n++, file.position++) {
        size_t at = static_cast<size_t>(file.position);
        buffer[n] = at < file.head.size()
                        ? file.head[at]
                        : file.pattern[(at - file.head.size()) % file.pattern.size()];
    }
    file.given += static_cast<long long>(n);
    return static_cast<ssize_t>(n);
}

// The new position must also be written back through offset, from which the C library learns where
// the stream stands.
int seek_counting(void* cookie, off64_t* offset, int whence)
{
    auto& file = *static_cast<CountingFile*>(cookie);
    file.position = whence == SEEK_SET   ? *offset
                    : whence == SEEK_CUR ? file.position + *offset
                                         : file.size + *offset;
    *offset = file.position;
    return 0;
}

DesignFormat detected(CountingFile& file)
{
    // The stream has no close callback: the CountingFile belongs to the caller, who reads its
    // count after fclose.
    cookie_io_functions_t io{read_counting, nullptr, seek_counting, nullptr};
    FILE* stream = fopencookie(&file, "r", io);
    DesignFormat format = detect_format(stream);
    EXPECT_EQ(std::ftell(stream), 0) << "set back to where it began";
    std::fclose(stream);
    return format;
}

// More than a signed 32-bit offset can hold.
constexpr long long THREE_GB = 3LL << 30;

TEST(DetectFormat, LooksAtTheFirst64KiBOnly)
{
    // Two rows mark the limit from both sides: a zero byte at index 65536 is no longer seen, while
    // \x01 at index 65535 still makes the file binary. Bytes from 0x80 up don't count as binary.
    struct Row {
        const char* what;
        std::string head, pattern;
        DesignFormat format;
    } rows[] = {
        {"text", "g 64 0\n", "a 41 i 0 G 1\n", FORMAT_TEXT},
        {"zeros", "", std::string(1, '\0'), FORMAT_BINARY},
        {"GDP3DA", "73,1,62,0,390\r\n", "1,2\n", FORMAT_GDP3DA},
        {"binary after the first 64 KiB", std::string(65536, 'a'), std::string(1, '\0'),
         FORMAT_TEXT},
        {"binary at the end of the first 64 KiB", std::string(65535, 'a'), std::string(1, '\x01'),
         FORMAT_BINARY},
        {"names in UTF-8", "g 64 0\na 41 i 0 G 1 n caf\xc3\xa9\n", " ", FORMAT_TEXT},
        {"names in an old code page", "a 41 i 0 G 1 n caf\x82\n", "\xff", FORMAT_TEXT},
        {"delete", "g 64 0\n", "\x7f", FORMAT_BINARY},
    };
    for (const Row& row : rows) {
        CountingFile file{row.head, row.pattern, THREE_GB};
        EXPECT_EQ(detected(file), row.format) << row.what;
        // What the stream buffers beyond the 64 KiB asked for.
        EXPECT_LE(file.given, 65536 + BUFSIZ) << row.what;
    }
}

TEST(DetectFormat, FirstLineOfFiveIntegersIsGdp3da)
{
    struct Row {
        const char* text;
        DesignFormat format;
    } rows[] = {
        {"73,1,62,0,390\n0,64\n", FORMAT_GDP3DA},
        {" -1 , +2,3,\t4,5", FORMAT_GDP3DA},
        {"1,2,3,4\n", FORMAT_TEXT},
        {"1,2,3,4,5,6\n", FORMAT_TEXT},
        {"1,2,,4,5\n", FORMAT_TEXT},
        {"1,2,3,4,5x\n", FORMAT_TEXT},
        {"1,2,3,4,-\n", FORMAT_TEXT},
        {"", FORMAT_TEXT},
    };
    for (const Row& row : rows) {
        // The size is the text's own length, so the stream ends with the text and the pattern is
        // never reached.
        CountingFile file{row.text, " ", static_cast<long long>(std::strlen(row.text))};
        EXPECT_EQ(detected(file), row.format) << row.text;
    }
}

}  // namespace
