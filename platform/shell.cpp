// ---- shell.cpp: the command interpreter and the printer port -------------------

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/host.h"

extern char** environ;

namespace {

constexpr int PRINTER_POLL_MS = 20;  // how often a wait for the printer looks for Esc

// The open printer port: a device or file, or a pipe into a printer command.
struct PrinterPort {
    int fd = -1;           // written without blocking
    pid_t command = 0;     // the printer command's process (and group), 0 for none
    bool gave_up = false;  // the printer stalled or Esc was pressed: every later write fails
};
PrinterPort port;
void (*sigpipe_before)(int) = SIG_DFL;  // SIGPIPE's handling before the port was opened

// True once a wait for the printer that began at since should end: Esc, or
// the printer's time is up.
bool stop_waiting(uint64_t since)
{
    return take_escape() || real_ms() - since >= uint64_t(host.printer_wait_ms);
}

// The stream's writes: a printer that takes no byte for the printer's time
// fails the write, as Esc does; after that every write fails at once.
ssize_t port_write(void*, const char* data, size_t size)
{
    size_t done = 0;
    uint64_t since = real_ms();
    while (done < size && !port.gave_up) {
        const ssize_t n = write(port.fd, data + done, size - done);
        if (n > 0) {
            done += size_t(n);
            since = real_ms();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return -1;
        } else if (stop_waiting(since)) {
            port.gave_up = true;
        } else {
            pollfd ready{port.fd, POLLOUT, 0};
            poll(&ready, 1, PRINTER_POLL_MS);
        }
    }
    return port.gave_up ? -1 : ssize_t(done);
}

// A device or file as the port, opened without blocking: a FIFO with no
// reader fails here instead of waiting for one.
int open_printer_device(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
}

// Starts the printer command reading a pipe, in a process group of its own
// so that a command that never ends can be ended whole. Returns the pipe's
// writing end, or -1.
int start_printer_command(const std::string& command)
{
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string shell = "/bin/sh", option = "-c", line = command;
    char* argv[] = {shell.data(), option.data(), line.data(), nullptr};
    const int spawned =
        posix_spawn(&port.command, shell.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (spawned != 0) {
        close(in[1]);
        port.command = 0;
        errno = spawned;
        return -1;
    }
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    return in[1];
}

// Waits for the printer command, its input closed, for the printer's time
// (at once when given up), then ends it. True when it exited with status 0.
bool end_printer_command(bool given_up)
{
    const pid_t command = port.command;
    port.command = 0;
    int status = 0;
    const uint64_t since = real_ms();
    for (pid_t ended = 0; !given_up;) {
        ended = waitpid(command, &status, WNOHANG);
        if (ended == command)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0)
            return false;
        given_up = stop_waiting(since);
        if (!given_up)
            poll(nullptr, 0, PRINTER_POLL_MS);
    }
    kill(-command, SIGKILL);
    waitpid(command, &status, 0);
    return false;
}

bool on_path(const char* program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

}  // namespace

int run_command_interpreter(const std::string& line)
{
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
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, interpreter.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        text_write("Cannot run " + interpreter + "\n");
        return -1;
    }
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0)
            break;
        text_write(std::string_view(buffer, size_t(n)));
        host_idle();
    }
    close(out[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FILE* open_printer()
{
    std::string target = host.options.printer;
    if (target.empty())
        target = on_path("lp") ? "|lp -o raw" : "/dev/usb/lp0";
    port = PrinterPort{};
    port.fd =
        target[0] == '|' ? start_printer_command(target.substr(1)) : open_printer_device(target);
    // The message on the screen names the PC's port; this one the real target.
    auto refused = [&target] {
        std::fprintf(stderr, "orlith: cannot open the printer %s: %s\n", target.c_str(),
                     std::strerror(errno));
        return nullptr;
    };
    if (port.fd < 0)
        return refused();
    static const cookie_io_functions_t port_io = {nullptr, port_write, nullptr, nullptr};
    FILE* stream = fopencookie(&port, "w", port_io);
    if (!stream) {
        refused();
        close(port.fd);
        if (port.command > 0)
            end_printer_command(true);
        return nullptr;
    }
    // A printer command that stops reading must not end the program: the
    // writes fail instead, and the dump says so. Ignored only once the
    // command runs, so that it keeps the usual SIGPIPE itself.
    sigpipe_before = std::signal(SIGPIPE, SIG_IGN);
    return stream;
}

int close_printer(FILE* stream)
{
    if (!stream)
        return 1;
    bool failed = std::fflush(stream) != 0 || std::ferror(stream);
    failed = std::fclose(stream) != 0 || failed;
    if (port.fd >= 0 && close(port.fd) != 0)
        failed = true;
    port.fd = -1;
    if (port.command > 0)
        failed = !end_printer_command(port.gave_up) || failed;
    std::signal(SIGPIPE, sigpipe_before);
    return failed || port.gave_up ? 1 : 0;
}
