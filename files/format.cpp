// Which format a design file is in, told from its first bytes so that a huge
// file costs no more than a small one.
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "files/files.h"

// How much of a file the detection looks at.
constexpr size_t DETECT_BYTES = 64 * 1024;

// A whole number, sign allowed, blanks and tabs around it.
static bool is_integer(std::string_view field)
{
    size_t first = field.find_first_not_of(" \t"), last = field.find_last_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    field = field.substr(first, last - first + 1);
    size_t digits = field[0] == '-' || field[0] == '+' ? 1 : 0;
    return digits < field.size() &&
           field.find_first_not_of("0123456789", digits) == std::string_view::npos;
}

// A first line of five comma-separated integers.
static bool is_gdp3da(std::string_view head)
{
    std::string_view line = head.substr(0, head.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    int fields = 0;
    for (;;) {
        size_t comma = line.find(',');
        if (!is_integer(line.substr(0, comma)))
            return false;
        fields++;
        if (comma == std::string_view::npos)
            return fields == 5;
        line.remove_prefix(comma + 1);
    }
}

// Printable characters, tabs, line ends and bytes 0x80-0xFF only: names may
// be in UTF-8 or an old code page.
static bool is_text(std::string_view head)
{
    for (unsigned char c : head)
        if ((c < 0x20 || c == 0x7f) && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

DesignFormat detect_format(std::FILE* stream)
{
    long start = std::ftell(stream);
    std::vector<char> head(DETECT_BYTES);
    size_t got = std::fread(head.data(), 1, head.size(), stream);
    if (start < 0 || std::ferror(stream) || std::fseek(stream, start, SEEK_SET) != 0)
        return FORMAT_UNREADABLE;
    std::string_view seen(head.data(), got);
    if (is_gdp3da(seen))
        return FORMAT_GDP3DA;
    return is_text(seen) ? FORMAT_TEXT : FORMAT_BINARY;
}

std::FILE* open_regular_file(const std::string& path, const char* mode)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    return std::fopen(path.c_str(), mode);
}
