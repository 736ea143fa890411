// ---- shell.cpp: the command interpreter and the printer port -------------------

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>

#include "platform/host.h"

extern char** environ;

namespace {

bool piped_printer = false;  // the open printer port is a pipe to a command
void (*sigpipe_before)(int) = SIG_DFL;  // SIGPIPE's handling before the port was opened

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace

int run_command_interpreter(const std::string& line) {
    const char* comspec = std::getenv("COMSPEC");
    const char* shell = std::getenv("SHELL");
    std::string interpreter = comspec && *comspec ? comspec : shell && *shell ? shell : "/bin/sh";
    const char* option = comspec && *comspec ? "/c" : "-c";
    std::vector<char*> argv{interpreter.data()};
    std::string command = line, switch_text = option;
    if (!line.empty()) {
        argv.push_back(switch_text.data());
        argv.push_back(command.data());
    }
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, interpreter.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        text_write("Cannot run " + interpreter + "\n");
        return -1;
    }
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) break;
        text_write(std::string_view(buffer, size_t(n)));
        host_idle();
    }
    close(out[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FILE* open_printer() {
    std::string target = host.options.printer;
    if (target.empty()) target = on_path("lp") ? "|lp -o raw" : "/dev/usb/lp0";
    piped_printer = target[0] == '|';
    FILE* port = piped_printer ? popen(target.c_str() + 1, "w") : std::fopen(target.c_str(), "wb");
    // A printer command that stops reading must not end the program: the
    // writes fail instead, and the dump says so. Ignored only once the
    // command runs, so that it keeps the usual SIGPIPE itself.
    if (port) sigpipe_before = std::signal(SIGPIPE, SIG_IGN);
    return port;
}

int close_printer(FILE* port) {
    if (!port) return 1;
    bool failed = std::fflush(port) != 0 || std::ferror(port);
    if (piped_printer) {
        const int status = pclose(port);
        failed = failed || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    } else {
        failed = std::fclose(port) != 0 || failed;
    }
    std::signal(SIGPIPE, sigpipe_before);
    return failed ? 1 : 0;
}
