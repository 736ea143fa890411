// Output files that never leave a half-written target behind.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"

// The file that is replaced: a symbolic link keeps pointing at its file.
static std::string real_target(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

// The temporary file's name beside target: the target's name and a suffix,
// the name shortened so that even a target whose name fills a directory
// entry gets one.
static std::string temp_beside(const std::string& target)
{
    constexpr const char* SUFFIX = ".partial-XXXXXX";
    const size_t slash = target.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t room = NAME_MAX - std::strlen(SUFFIX);
    return target.substr(0, base) + target.substr(base, room) + SUFFIX;
}

// The file a dangling symbolic link names, links followed as far as they go,
// so that it is created where a live link would be followed to; path itself
// when it is no link.
static std::string dangling_target(std::string path)
{
    constexpr int MAX_LINKS = 40;  // as the system follows them
    for (int i = 0; i < MAX_LINKS; i++) {
        struct stat info;
        char name[PATH_MAX];
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        ssize_t length = readlink(path.c_str(), name, sizeof name);
        if (length <= 0 || length == sizeof name)
            break;
        std::string next(name, static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos)
            next = path.substr(0, slash + 1) + next;
        path = next;
    }
    return path;
}

// ---- clean-up on SIGINT and SIGTERM -------------------------------------------
// While a temporary file is open, the two signals first remove it, then do
// what they did before. One slot: the output opened last.
namespace {
char partial_path[PATH_MAX + 1];
volatile sig_atomic_t has_partial = 0;
struct sigaction before_int, before_term;

void on_signal(int signal_number)
{
    remove_partial_output();
    sigaction(signal_number, signal_number == SIGINT ? &before_int : &before_term, nullptr);
    raise(signal_number);  // delivered once the handler returns
}

void remember_partial(const std::string& temp_path)
{
    if (temp_path.size() > PATH_MAX)
        return;
    std::memcpy(partial_path, temp_path.c_str(), temp_path.size() + 1);
    if (has_partial)
        return;  // the handlers are in place
    has_partial = 1;
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &before_int);
    sigaction(SIGTERM, &action, &before_term);
}

void forget_partial()
{
    if (!has_partial)
        return;
    has_partial = 0;
    sigaction(SIGINT, &before_int, nullptr);
    sigaction(SIGTERM, &before_term, nullptr);
}
}  // namespace

void remove_partial_output()
{
    if (has_partial)
        unlink(partial_path);
}

OutputFile open_output(const std::string& path)
{
    OutputFile out;
    struct stat info;
    bool exists = stat(path.c_str(), &info) == 0;
    if (!exists && errno == ENAMETOOLONG)
        return out;  // no file of that name can be made
    if (exists && !S_ISREG(info.st_mode)) {
        // A device (a printer port, /dev/null) is written as it is; a pipe
        // would wait for a reader, a directory holds no output.
        if (S_ISCHR(info.st_mode))
            out.stream = std::fopen(path.c_str(), "wb");
        return out;
    }
    out.target = exists ? real_target(path) : dangling_target(path);
    if (exists && access(out.target.c_str(), W_OK) != 0)
        return out;  // a write-protected file stays protected
    out.temp_path = temp_beside(out.target);
    // A signal between making the file and the handler knowing its name
    // would leave it behind: they wait until it knows.
    sigset_t signals, before;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    int fd = mkstemp(out.temp_path.data());
    if (fd >= 0)
        remember_partial(out.temp_path);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        out.temp_path.clear();
        return out;
    }
    mode_t mode;
    if (exists) {
        mode = info.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    out.stream = fdopen(fd, "wb");
    if (!out.stream) {
        close(fd);
        unlink(out.temp_path.c_str());
        out.temp_path.clear();
        forget_partial();
    }
    return out;
}

int close_output(OutputFile& out)
{
    if (!out.stream)
        return 1;
    bool failed = std::fflush(out.stream) != 0 || std::ferror(out.stream);
    if (!failed && !out.temp_path.empty())
        failed = fsync(fileno(out.stream)) != 0;
    failed = std::fclose(out.stream) != 0 || failed;
    out.stream = nullptr;
    if (out.temp_path.empty())
        return failed ? 1 : 0;
    if (!failed)
        failed = std::rename(out.temp_path.c_str(), out.target.c_str()) != 0;
    if (failed)
        unlink(out.temp_path.c_str());
    out.temp_path.clear();
    forget_partial();
    return failed ? 1 : 0;
}

void abandon_output(OutputFile& out)
{
    if (out.stream)
        std::fclose(out.stream);
    out.stream = nullptr;
    if (out.temp_path.empty())
        return;
    unlink(out.temp_path.c_str());
    out.temp_path.clear();
    forget_partial();
}

std::string failed_write_text(const OutputFile& out, const std::string& name)
{
    return name + (out.target.empty() ? " corrupt!" : " kept as it was");
}
