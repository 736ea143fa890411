// Output files that never leave a half-written target behind.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"

// The folder part of path, "." for a bare name.
static std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True where the system's protected-links rule lets this user follow the
// link: outside a world-writable sticky folder always, inside one only a
// link of the user's own or of the folder's owner. Another user could
// otherwise plant a link there that sends a write to one of this user's files.
static bool may_follow(const std::string& link, const struct stat& link_info)
{
    struct stat folder;
    if (stat(folder_of(link).c_str(), &folder) != 0)
        return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link_info.st_uid == geteuid() || link_info.st_uid == folder.st_uid;
}

int follow_links(std::string& path)
{
    constexpr int MAX_LINKS = 40;  // as the system follows them
    for (int i = 0; i < MAX_LINKS; i++) {
        struct stat info;
        char name[PATH_MAX];
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return OUTPUT_OPENED;
        if (!may_follow(path, info))
            return OUTPUT_FOREIGN_LINK;
        ssize_t length = readlink(path.c_str(), name, sizeof name);
        if (length <= 0 || length == sizeof name)
            return OUTPUT_CANNOT_OPEN;
        std::string next(name, static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos)
            next = path.substr(0, slash + 1) + next;
        path = next;
    }
    return OUTPUT_CANNOT_OPEN;  // a loop, as the system would find
}

std::string partial_prefix(const std::string& name)
{
    return name.substr(0, WHOLE_IN_PARTIAL) + PARTIAL_SUFFIX;
}

// The temporary file's name beside target: the target's name and a suffix,
// the name shortened so that even a target whose name fills a directory
// entry gets one.
static std::string temp_beside(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, base) + partial_prefix(target.substr(base)) +
           std::string(PARTIAL_CHANCE_LETTERS, 'X');
}

int sync_folder(const std::string& path)
{
    const int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced ? 0 : 1;
}

// ---- clean-up on SIGINT and SIGTERM -------------------------------------------
// While a temporary file is open, the two signals first remove it, then do
// what they did before. One slot: the output opened last. A signal ignored
// already (a script's "cmd &" ignores SIGINT) gets no handler: it is to do
// nothing, and a write it would end must go on.
namespace {
char partial_path[PATH_MAX + 1];
volatile sig_atomic_t has_partial = 0;
struct CleanUp {
    int signal_number;
    struct sigaction before;  // what the signal did before the handler
    bool handled;             // the handler is in place
};
CleanUp clean_ups[] = {{SIGINT, {}, false}, {SIGTERM, {}, false}};

void on_signal(int signal_number)
{
    remove_partial_output();
    for (const CleanUp& c : clean_ups)
        if (c.signal_number == signal_number)
            sigaction(signal_number, &c.before, nullptr);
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
    for (CleanUp& c : clean_ups) {
        sigaction(c.signal_number, nullptr, &c.before);
        c.handled = c.before.sa_handler != SIG_IGN;
        if (c.handled)
            sigaction(c.signal_number, &action, nullptr);
    }
}

void forget_partial()
{
    if (!has_partial)
        return;
    has_partial = 0;
    for (CleanUp& c : clean_ups)
        if (c.handled)
            sigaction(c.signal_number, &c.before, nullptr);
}
}  // namespace

void remove_partial_output()
{
    if (has_partial)
        unlink(partial_path);
}

OutputFile open_output(const std::string& path, OutputMode mode)
{
    OutputFile out;
    std::string target = path;
    out.opening = follow_links(target);
    if (out.opening != OUTPUT_OPENED)
        return out;
    out.opening = OUTPUT_CANNOT_OPEN;
    struct stat info;
    bool exists = stat(target.c_str(), &info) == 0;
    if (!exists && errno == ENAMETOOLONG)
        return out;  // no file of that name can be made
    if (exists && !S_ISREG(info.st_mode)) {
        // A device (a printer port, /dev/null) is written as it is; a pipe
        // would wait for a reader, a directory holds no output.
        if (S_ISCHR(info.st_mode))
            out.stream = std::fopen(target.c_str(), "wb");
        if (out.stream)
            out.opening = OUTPUT_OPENED;
        return out;
    }
    out.target = target;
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
    // mkstemp makes the file the user's alone; a private output stays so.
    if (mode == OUTPUT_AS_TARGET) {
        mode_t bits;
        if (exists) {
            bits = info.st_mode & 07777;
        } else {
            mode_t mask = umask(0);
            umask(mask);
            bits = 0666 & ~mask;
        }
        fchmod(fd, bits);
    }
    out.stream = fdopen(fd, "wb");
    if (!out.stream) {
        close(fd);
        unlink(out.temp_path.c_str());
        out.temp_path.clear();
        forget_partial();
        return out;
    }
    out.opening = OUTPUT_OPENED;
    return out;
}

OutputFile open_output(const std::string& path)
{
    return open_output(path, OUTPUT_AS_TARGET);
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
    else
        sync_folder(out.target);  // a failure leaves the new file in place all the same
    out.temp_path.clear();
    forget_partial();
    return failed ? 1 : 0;
}

int finish_output(OutputFile& out, const std::function<void(FILE*)>& write)
{
    if (!out.stream)
        return WRITE_NOT_OPENED;
    write(out.stream);
    return close_output(out) == 0 ? WRITE_DONE : WRITE_FAILED;
}

int finish_output(OutputFile& out, const std::string& bytes)
{
    return finish_output(out, [&bytes](FILE* f) { std::fwrite(bytes.data(), 1, bytes.size(), f); });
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
    return printable(name) + (out.target.empty() ? " corrupt!" : " kept as it was");
}

std::string open_failure_text(const OutputFile& out, const std::string& name)
{
    if (out.opening == OUTPUT_FOREIGN_LINK)
        return printable(name) + " is a link owned by another user";
    return "Cannot open " + printable(name);
}

std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out +=
            c < 0x20 || c == 0x7f ? formatted("\\x%02x", c) : std::string(1, static_cast<char>(c));
    return out;
}
