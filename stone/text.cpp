// Program texts formatted printf-style, whatever their length.
#include <cstdarg>
#include <cstdio>

#include "stone/stone.h"

// Runs vsnprintf twice, once to measure and once to write into a string of that length; the other
// two functions format through here.
std::string vformatted(const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    // This pass uses up args, so the writing pass reads the copy.
    int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? length : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformatted(format, args);
    va_end(args);
    return text;
}

std::string range_message(double low, double high)
{
    return formatted("Out of range (%g to %g)", low, high);
}
