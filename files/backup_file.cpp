// Where a program keeps its backup: a name of its own in the design folder,
// held by a lock, and the user's state folder where the design folder cannot
// hold it.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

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

// FNV-1a, 64 bits: the same on every machine and every run, so that a
// hashed name finds the backup of an earlier run.
static uint64_t name_hash(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::string state_backup_name(const std::string& folder, int slot)
{
    // "%" is written as "%25" too, so that no two folders share a name.
    std::string name;
    for (char c : folder)
        name += c == '/' ? std::string("%2F") : c == '%' ? std::string("%25") : std::string(1, c);
    name = slot == 1 ? name + ".BAK" : name + "%2F" + backup_name(slot);
    if (name.size() <= NAME_MAX)
        return name;
    // Too long for a directory entry: a readable start and the whole name's
    // hash, short enough that its temporary file keeps all of it.
    const std::string tail =
        formatted("~%016llx.BAK", static_cast<unsigned long long>(name_hash(name)));
    size_t keep = WHOLE_IN_PARTIAL - tail.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        keep--;  // not inside a UTF-8 character
    for (size_t back = 1; back <= 2 && back <= keep; back++)
        if (name[keep - back] == '%') {
            keep -= back;  // not inside an escape
            break;
        }
    return name.substr(0, keep) + tail;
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

enum LockOpen : int {
    LOCK_MAKING = O_CREAT,  // the file is made, empty, where it is missing
    LOCK_EXISTING = 0,      // a missing file is no lock
};

// Opens the regular file at path for update or at least for reading (a lock
// needs no more), without waiting on a FIFO, following links as
// open_output does. -1 with errno set otherwise.
static int open_for_lock(const std::string& path, LockOpen making)
{
    // A link planted in a shared folder is not followed, not even to be made.
    std::string target = path;
    if (follow_links(target) == OUTPUT_FOREIGN_LINK) {
        errno = EACCES;
        return -1;
    }
    int fd = open(path.c_str(), O_RDWR | making | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    }
    return fd;
}

// Takes the lock on the file at path. Its holder replaces the file with each
// backup, so a lock got on a file that has lost the name meanwhile is let go
// and the file that has it now tried.
static BackupClaim lock_file(const std::string& path, BackupLock& lock, LockOpen making)
{
    constexpr int ATTEMPTS = 10;
    for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
        const int fd = open_for_lock(path, making);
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

// Why the last call failed, for the message: the path and the system's word.
static std::string failure(const std::string& path)
{
    const int reason = errno;
    return printable(path) + ": " + std::strerror(reason);
}

bool make_state_folder()
{
    // Folders made here are the user's alone, as the state folder's
    // convention has it, since backups are designs; folders there already
    // are left as they are, but for the program's own.
    const std::string folder = state_folder();
    if (folder.empty())
        return false;
    std::error_code error;
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (!std::filesystem::is_directory(part, error) && mkdir(part.c_str(), 0700) != 0) {
            const int made_not = errno;
            if (!std::filesystem::is_directory(part, error)) {
                errno = made_not == EEXIST ? ENOTDIR : made_not;
                return false;
            }
        }
        if (end == std::string::npos)
            break;
    }
    struct stat info;
    if (stat(folder.c_str(), &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077))
        chmod(folder.c_str(), 0700);
    return true;
}

BackupClaim claim_backup(const std::string& folder_path, const std::string& state_path,
                         BackupLock& lock, std::string& why)
{
    const BackupClaim in_folder = lock_file(folder_path, lock, LOCK_MAKING);
    if (in_folder != CLAIM_FAILED)
        return in_folder;
    why = failure(folder_path) + "; ";
    if (state_path.empty()) {
        why += "no state folder: neither XDG_STATE_HOME nor HOME is an absolute path";
        return CLAIM_FAILED;
    }
    if (!make_state_folder()) {
        why += failure(state_folder());
        return CLAIM_FAILED;
    }
    const BackupClaim in_state = lock_file(state_path, lock, LOCK_MAKING);
    if (in_state == CLAIM_FAILED)
        why += failure(state_path);
    return in_state;
}

// True when another program may hold the lock on the file at path. A lock
// file that is there but cannot be opened (another user's, 0600) counts as
// held: its holder may be writing the backup this minute.
static bool is_held(const std::string& path)
{
    BackupLock probe;
    const BackupClaim claim = lock_file(path, probe, LOCK_EXISTING);
    const bool missing = claim == CLAIM_FAILED && errno == ENOENT;
    release_backup_lock(probe);
    return claim == CLAIM_HELD || (claim == CLAIM_FAILED && !missing);
}

// True when the file at path is this user's: only those a start of this
// user's removes, whatever the folder lets it remove.
static bool is_own(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && info.st_uid == geteuid();
}

// Removes from dir the temporary files of the backups named by name_of(slot)
// whose slot is free; where one name's temporary files could be another's
// (names cut short), it stays unless all of those slots are free.
static int remove_partials_in(const std::string& dir,
                              const std::function<std::string(int slot)>& name_of,
                              const std::function<bool(int slot)>& is_free)
{
    std::vector<std::string> prefixes(MAX_BACKUP_SLOT + 1);
    for (int slot = 1; slot <= MAX_BACKUP_SLOT; slot++)
        prefixes[slot] = partial_prefix(name_of(slot));
    std::error_code error;
    std::vector<std::string> stale;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        bool matched = false, free = true;
        for (int slot = 1; slot <= MAX_BACKUP_SLOT && free; slot++) {
            const std::string& prefix = prefixes[slot];
            if (name.size() == prefix.size() + PARTIAL_CHANCE_LETTERS &&
                name.rfind(prefix, 0) == 0) {
                matched = true;
                free = is_free(slot);
            }
        }
        if (matched && free && is_own(entry.path().string()))
            stale.push_back(entry.path().string());
    }
    int removed = 0;
    for (const std::string& path : stale)
        removed += unlink(path.c_str()) == 0;
    return removed;
}

int remove_stale_partials(const std::string& folder, const std::string& state)
{
    const auto state_name = [&folder](int slot) { return state_backup_name(folder, slot); };
    const auto is_free = [&](int slot) {
        return !is_held(folder + "/" + backup_name(slot)) &&
               (state.empty() || !is_held(state + "/" + state_name(slot)));
    };
    int removed = remove_partials_in(folder, backup_name, is_free);
    if (!state.empty())
        removed += remove_partials_in(state, state_name, is_free);
    return removed;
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
    OutputFile out = open_output(path, OUTPUT_PRIVATE);
    if (!out.stream)
        return 1;
    // The new file is locked before the rename gives it the name, so that the
    // name is never free while this program runs.
    int held = -1;
    if (lock && !out.temp_path.empty()) {
        held = fcntl(fileno(out.stream), F_DUPFD_CLOEXEC, 0);
        if (held >= 0)
            flock(held, LOCK_EX | LOCK_NB);
    }
    if (finish_output(out, bytes) != WRITE_DONE) {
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
