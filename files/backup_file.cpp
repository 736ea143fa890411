// Where a program keeps its backup: a name of its own in the design folder,
// held by a lock, and the user's state folder where the design folder cannot
// hold it.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "files/files.h"

std::string backup_name(int slot)
{
    return slot == 1 ? "ORLITH.BAK" : "ORLITH-" + std::to_string(slot) + ".BAK";
}

std::string state_folder()
{
    // Only an absolute path counts, as the state folder's convention has it.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/orlith";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/orlith";
    return "";
}

std::string state_backup_name(const std::string& folder, int slot)
{
    // "%" is written as "%25" too, so that no two folders share a name.
    std::string name;
    for (char c : folder)
        name += c == '/' ? std::string("%2F") : c == '%' ? std::string("%25") : std::string(1, c);
    return slot == 1 ? name + ".BAK" : name + "%2F" + backup_name(slot);
}

int take_backup_slot(const std::function<BackupClaim(int slot)>& claim)
{
    for (int slot = 1; slot <= MAX_BACKUP_SLOT; slot++) {
        const BackupClaim result = claim(slot);
        if (result != CLAIM_HELD)
            return result == CLAIM_TAKEN ? slot : 0;
    }
    return 0;
}

void release_backup_lock(BackupLock& lock)
{
    if (lock.fd >= 0)
        close(lock.fd);
    lock = {};
}

static bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the regular file at path, created empty when absent, for update or
// at least for reading (a lock needs no more), without waiting on a FIFO.
static int open_for_lock(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Takes the lock on the file at path. Its holder replaces the file with each
// backup, so a lock got on a file that has lost the name meanwhile is let go
// and the file that has it now tried.
static BackupClaim lock_file(const std::string& path, BackupLock& lock)
{
    constexpr int ATTEMPTS = 10;
    for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
        const int fd = open_for_lock(path);
        if (fd < 0)
            return CLAIM_FAILED;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            close(fd);
            return CLAIM_HELD;
        }
        // Where the file system has no locks, the name is taken unlocked.
        struct stat opened, named;
        if (fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
            same_file(opened, named)) {
            release_backup_lock(lock);
            lock = {fd, path};
            return CLAIM_TAKEN;
        }
        close(fd);
    }
    return CLAIM_HELD;
}

bool make_state_folder()
{
    // Folders made here are the user's alone, as the state folder's
    // convention has it, since backups are designs; folders there already
    // are left as they are.
    const std::string folder = state_folder();
    if (folder.empty())
        return false;
    std::error_code error;
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (!std::filesystem::is_directory(part, error) && mkdir(part.c_str(), 0700) != 0 &&
            !(errno == EEXIST && std::filesystem::is_directory(part, error)))
            return false;
        if (end == std::string::npos)
            return true;
    }
}

BackupClaim claim_backup(const std::string& folder_path, const std::string& state_path,
                         BackupLock& lock)
{
    const BackupClaim in_folder = lock_file(folder_path, lock);
    if (in_folder != CLAIM_FAILED || state_path.empty() || !make_state_folder())
        return in_folder;
    return lock_file(state_path, lock);
}

bool is_newer_backup(const std::string& state_path, const std::string& folder_path)
{
    struct stat state, folder;
    if (state_path.empty() || stat(state_path.c_str(), &state) != 0)
        return false;
    if (stat(folder_path.c_str(), &folder) != 0)
        return true;
    if (state.st_mtim.tv_sec != folder.st_mtim.tv_sec)
        return state.st_mtim.tv_sec > folder.st_mtim.tv_sec;
    return state.st_mtim.tv_nsec > folder.st_mtim.tv_nsec;
}

int write_backup(const std::string& path, const std::string& bytes, BackupLock* lock)
{
    OutputFile out = open_output(path);
    if (!out.stream)
        return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), out.stream);
    // The new file is locked before the rename gives it the name, so that the
    // name is never free while this program runs.
    int held = -1;
    if (lock && !out.temp_path.empty()) {
        held = fcntl(fileno(out.stream), F_DUPFD_CLOEXEC, 0);
        if (held >= 0)
            flock(held, LOCK_EX | LOCK_NB);
    }
    if (close_output(out) != 0) {
        if (held >= 0)
            close(held);
        return 1;
    }
    if (held >= 0) {
        release_backup_lock(*lock);
        *lock = {held, path};
    }
    return 0;
}
