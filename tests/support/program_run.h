// build/orlith run end to end on a key script, in a directory of its own.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/headless_session.h"

struct ProgramRun {
    int status;
    std::string errors;
};

// Runs the program in dir on the key script, with the program arguments, its
// state folder (where a backup goes that dir cannot hold) in dir/state.
// Needs ORLITH_PROGRAM, the path of the program.
inline ProgramRun run_orlith(const TempDir& dir, const std::string& keys,
                             const std::string& arguments = "")
{
    write_file(dir.file("run.keys"), keys);
    const std::string command =
        "cd '" + dir.path.string() + "' && XDG_STATE_HOME='" + dir.file("state") +
        "' '" ORLITH_PROGRAM "' --headless --keys run.keys " + arguments + " 2> errors.txt";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir.file("errors.txt"))};
}
