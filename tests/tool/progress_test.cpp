// The tool's progress line: when it is due and what it says.
#include <gtest/gtest.h>

#include "tool/tool.h"

namespace {

TEST(ProgressLine, ShowsDoneTotalAndTimeLeftOnlyForLongWork)
{
    struct Case {
        int64_t done, total;
        double elapsed_s;
        const char* text;
    } cases[] = {
        {10, 100, 0.2, ""},                             // too early to tell
        {90, 100, 0.6, ""},                             // all of it in under a second
        {100, 100, 5, ""},                              // finished
        {10, 100, 0.6, "10/100 done, 0:05 left"},       // 6 seconds in all
        {0, 100, 0.6, ""},
        {0, 100, 1.5, "0/100 done"},                    // no estimate yet
        {1, 1000, 4000, "1110:00:00 left"},
        {3000, 4096, 61.2, "3000/4096 done, 0:22 left"},
    };
    for (const Case& c : cases) {
        const std::string text = progress_text(c.done, c.total, c.elapsed_s);
        if (!*c.text)
            EXPECT_EQ(text, "") << c.done << "/" << c.total << " after " << c.elapsed_s;
        else
            EXPECT_TRUE(text.ends_with(c.text)) << text;
    }
}

}  // namespace
