// The program a cutter starts: host options first, then Orlith itself.

#include "commands/commands.h"
#include "display/graphics.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    HostOptions options;
    if (int status = take_host_options(argc, argv, options))
        return status;
    if (options.help) {
        print_usage(stdout);
        return 0;
    }
    if (int status = host_start(options))
        return status;
    install_out_of_memory_handler();
    return host_finish(run_program(argc, argv));
}
