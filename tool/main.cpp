// orlith-tool as a user runs it; the fuzz target runs tool_main itself.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tool/tool.h"

static void out_of_memory()
{
    std::fputs("Out of memory\n", stderr);
    std::exit(1);
}

int main(int argc, char** argv)
{
    std::set_new_handler(out_of_memory);
    return tool_main(argc, argv);
}
