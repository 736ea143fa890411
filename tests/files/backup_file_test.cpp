// The backup's names, the lock that keeps one program's name from another's,
// and the choice between the design folder's backup and the state folder's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/files.h"

namespace {

// Each test gets an empty directory of its own: mkdtemp fills in the X's of the pattern in place,
// and TearDown removes the directory with whatever the test left in it, so no file or lock carries
// over to the next test.
struct BackupDir : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        char pattern[] = "/tmp/orlith-backup-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A file that can't be opened reads as an empty string, just as an empty file does, so
    // comparing the result with "" doesn't prove that the file is there.
    std::string read(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST(BackupNames, SlotsAndTheStateFolderName)
{
    EXPECT_EQ(backup_name(1), "ORLITH.BAK");
    EXPECT_EQ(backup_name(2), "ORLITH-2.BAK");
    EXPECT_EQ(backup_name(12), "ORLITH-12.BAK");
    // In the state folder slot 1 is named by the design folder's whole path, with %2F for a slash.
    // Later slots add one more %2F and their own file name, as if the path went on to the file.
    EXPECT_EQ(state_backup_name("/home/ann/stones", 1), "%2Fhome%2Fann%2Fstones.BAK");
    EXPECT_EQ(state_backup_name("/home/ann/stones", 2), "%2Fhome%2Fann%2Fstones%2FORLITH-2.BAK");
    EXPECT_EQ(state_backup_name("/", 1), "%2F.BAK");
    // Folders beside each other keep backups apart, and so do folders whose
    // names hold what a slash becomes.
    EXPECT_NE(state_backup_name("/home/ann/stones-2", 1), state_backup_name("/home/ann/stones", 2));
    // The percent sign has to be escaped as well. Left as it is, the folder /home/ann%2Fstones
    // would get the same backup name as /home/ann/stones.
    EXPECT_EQ(state_backup_name("/home/ann/50%", 1), "%2Fhome%2Fann%2F50%25.BAK");
    EXPECT_NE(state_backup_name("/home/ann%2Fstones", 1), state_backup_name("/home/ann/stones", 1));
}

// A folder whose escaped name passes what a directory entry holds (235
// characters with 12 slashes) gets a readable start and a hash of the whole;
// one that fits keeps today's name, so that earlier backups are found.
TEST(BackupNames, LongStateFolderNamesAreCutWithAHash)
{
    std::string deep;
    for (int i = 0; i < 12; i++) {
        deep += '/';
        deep.append(i == 11 ? 235 - 12 - 11 * 18 : 18, char('a' + i));
    }
    ASSERT_EQ(deep.size(), 235u);
    const std::string name = state_backup_name(deep, 1);
    EXPECT_LE(name.size(), WHOLE_IN_PARTIAL);
    EXPECT_EQ(name.rfind("%2Faaaaaaaaaaaaaaaaaa%2Fbbbbbbbbbbbbbbbbbb%2F", 0), 0u) << name;
    EXPECT_EQ(name.find('~'), name.size() - 21) << name;  // 16 hex digits and ".BAK"
    EXPECT_EQ(name.substr(name.size() - 4), ".BAK");
    EXPECT_EQ(state_backup_name(deep, 1), name);  // the same next time
    // Slots and folders that differ only past the cut stay apart.
    std::string other = deep;
    other.back() = 'z';
    EXPECT_NE(state_backup_name(other, 1), name);
    EXPECT_NE(state_backup_name(deep, 2), name);
    EXPECT_LE(state_backup_name(deep, 2).size(), WHOLE_IN_PARTIAL);

    // 251 bytes escaped, 255 with ".BAK": kept whole.
    const std::string fits = "/" + std::string(248, 'x');
    EXPECT_EQ(state_backup_name(fits, 1), "%2F" + std::string(248, 'x') + ".BAK");
    // The cut falls in no escape and in no UTF-8 character, wherever it lands.
    for (const std::string& filler : {std::string("/"), std::string("\xc3\xa9")}) {
        for (int shift = 0; shift < 4; shift++) {
            std::string folder(shift, 'y');
            while (folder.size() < 300)
                folder += "x" + filler;
            const std::string cut = state_backup_name(folder, 1);
            const std::string start = cut.substr(0, cut.find('~'));
            const size_t escape = start.rfind('%');
            EXPECT_TRUE(escape == std::string::npos || escape + 3 <= start.size()) << cut;
            EXPECT_NE(static_cast<unsigned char>(start.back()) & 0xc0, 0xc0) << cut;
        }
    }
}

TEST(BackupNames, StateFolderFromTheEnvironment)
{
    struct Case {
        const char* state_home;  // nullptr: unset
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/var/state", "/home/ann", "/var/state/orlith"},
        {nullptr, "/home/ann", "/home/ann/.local/state/orlith"},
        {"", "/home/ann", "/home/ann/.local/state/orlith"},
        {"relative/state", "/home/ann",
         "/home/ann/.local/state/orlith"},  // only an absolute one counts
        {nullptr, nullptr, ""},
    };
    // Both values are copied into strings before the loop, because setenv and unsetenv may
    // invalidate what getenv returned. Empty stands for unset here, so a variable that was set but
    // empty ends up unset after the test.
    const std::string state_home =
        std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        c.state_home ? setenv("XDG_STATE_HOME", c.state_home, 1) : unsetenv("XDG_STATE_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(state_folder(), c.folder) << (c.state_home ? c.state_home : "(unset)");
    }
    state_home.empty() ? unsetenv("XDG_STATE_HOME")
                       : setenv("XDG_STATE_HOME", state_home.c_str(), 1);
    home.empty() ? unsetenv("HOME") : setenv("HOME", home.c_str(), 1);
}

TEST(BackupNames, FirstSlotNotHeldIsTaken)
{
    // Any lock will do: a browser's as well as flock.
    const std::set<int> held = {1, 2, 4};
    // Slots 1 and 2 are held, so 3 is the answer; 4 being held as well shows that the search stops
    // at the first free one.
    auto claim = [&held](int slot) { return held.count(slot) ? CLAIM_HELD : CLAIM_TAKEN; };
    EXPECT_EQ(take_backup_slot(claim), 3);
    // Slots count from 1, which leaves 0 to say that none was taken. The claim that always answers
    // "held" also shows that the search gives up after some number of slots.
    EXPECT_EQ(take_backup_slot([](int) { return CLAIM_FAILED; }), 0);
    EXPECT_EQ(take_backup_slot([](int) { return CLAIM_HELD; }), 0);
}

TEST_F(BackupDir, LockHoldsTheNameAcrossTheWritesThatReplaceTheFile)
{
    const std::string path = dir + "/ORLITH.BAK";
    BackupLock first, second;
    std::string why;
    ASSERT_EQ(claim_backup(path, "", first, why), CLAIM_TAKEN);
    EXPECT_EQ(read(path), "");  // created empty
    EXPECT_EQ(claim_backup(path, "", second, why), CLAIM_HELD);
    for (const char* design : {"one design", "another"}) {
        ASSERT_EQ(write_backup(path, design, &first), 0);
        EXPECT_EQ(read(path), design);
        EXPECT_EQ(claim_backup(path, "", second, why), CLAIM_HELD) << design;
    }
    // Written without the lock, the new file is nobody's.
    ASSERT_EQ(write_backup(path, "unheld", nullptr), 0);
    EXPECT_EQ(claim_backup(path, "", second, why), CLAIM_TAKEN);
    release_backup_lock(second);
    release_backup_lock(first);
    EXPECT_EQ(claim_backup(path, "", second, why), CLAIM_TAKEN);
    release_backup_lock(second);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(BackupDir, NameThatNoFileCanHaveIsHeldInTheStateFolder)
{
    // A directory where the backup should be: no file of that name can be had.
    const std::string folder_path = dir + "/ORLITH.BAK";
    std::filesystem::create_directory(folder_path);
    const std::string state = dir + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string state_path = state_folder() + "/" + state_backup_name(dir, 1);
    BackupLock first, second;
    std::string why;
    EXPECT_EQ(claim_backup(folder_path, "", first, why), CLAIM_FAILED);
    ASSERT_EQ(claim_backup(folder_path, state_path, first, why), CLAIM_TAKEN);
    EXPECT_EQ(first.path, state_path);
    EXPECT_EQ(claim_backup(folder_path, state_path, second, why), CLAIM_HELD);
    ASSERT_EQ(write_backup(state_path, "a design", &first), 0);
    EXPECT_EQ(claim_backup(folder_path, state_path, second, why), CLAIM_HELD);
    release_backup_lock(first);
    unsetenv("XDG_STATE_HOME");
}

TEST_F(BackupDir, StateFoldersMadeAreTheUsersAlone)
{
    // The umask would open them to everyone; the folder there already keeps its mode.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const mode_t umask_before = umask(022);
    setenv("XDG_STATE_HOME", (dir + "/home/state").c_str(), 1);
    EXPECT_TRUE(make_state_folder());
    EXPECT_TRUE(make_state_folder());  // made already
    // A plain file now stands where a parent directory would be needed, so nothing can be made
    // below it and the call has to report that.
    std::ofstream(dir + "/file").put('x');
    setenv("XDG_STATE_HOME", (dir + "/file/state").c_str(), 1);
    EXPECT_FALSE(make_state_folder());
    // The umask belongs to the whole process, so it is put back before the later tests create
    // files.
    umask(umask_before);
    unsetenv("XDG_STATE_HOME");
    auto mode = [](const std::string& path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode(dir), 0755);
    for (const char* made : {"/home", "/home/state", "/home/state/orlith"})
        EXPECT_EQ(mode(dir + made), 0700) << made;
}

int mode_of(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A design is no one else's business: the backup and its lock file are 0600
// whatever the umask and the file before, and the program's state folder,
// there already as 0755, is closed to others; the folders above it are not
// the program's to change.
TEST_F(BackupDir, BackupsAreTheUsersAlone)
{
    const mode_t umask_before = umask(022);
    const std::string path = dir + "/ORLITH.BAK";
    BackupLock lock;
    std::string why;
    ASSERT_EQ(claim_backup(path, "", lock, why), CLAIM_TAKEN);
    EXPECT_EQ(mode_of(path), 0600);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(write_backup(path, "a design", &lock), 0);
    EXPECT_EQ(mode_of(path), 0600);
    ASSERT_EQ(write_backup(dir + "/new.BAK", "a design", nullptr), 0);
    EXPECT_EQ(mode_of(dir + "/new.BAK"), 0600);
    release_backup_lock(lock);

    ASSERT_EQ(mkdir((dir + "/state").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/state/orlith").c_str(), 0755), 0);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    EXPECT_TRUE(make_state_folder());
    unsetenv("XDG_STATE_HOME");
    umask(umask_before);
    EXPECT_EQ(mode_of(dir + "/state/orlith"), 0700);
    EXPECT_EQ(mode_of(dir + "/state"), 0755);
}

// Where neither place can hold the backup, why says what each answered.
TEST_F(BackupDir, FailedClaimSaysWhyForBothPlaces)
{
    const std::string folder_path = dir + "/ORLITH.BAK";
    std::filesystem::create_directory(folder_path);
    std::ofstream(dir + "/file").put('x');
    struct Case {
        const char* state_home;  // XDG_STATE_HOME under dir
        bool state_path;         // a state path is given
        std::string why;
    };
    const Case cases[] = {
        {"/file", true, folder_path + ": Is a directory; " + dir + "/file/orlith: Not a directory"},
        {"/file", false,
         folder_path + ": Is a directory; no state folder: neither XDG_STATE_HOME nor HOME is an "
                       "absolute path"},
    };
    for (const Case& c : cases) {
        setenv("XDG_STATE_HOME", (dir + c.state_home).c_str(), 1);
        BackupLock lock;
        std::string why;
        const std::string state_path = c.state_path ? state_folder() + "/x.BAK" : "";
        EXPECT_EQ(claim_backup(folder_path, state_path, lock, why), CLAIM_FAILED);
        EXPECT_EQ(why, c.why);
    }
    unsetenv("XDG_STATE_HOME");
}

// An ORLITH.BAK another user planted in a shared sticky folder as a link to
// a file of the user's: no lock is taken through it, and no file made.
TEST_F(BackupDir, PlantedLinkGivesNoBackupFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to chown it";
    const std::string shared = dir + "/shared", victim = dir + "/design.bin";
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string link = shared + "/ORLITH.BAK";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), 4242, 4242), 0);
    BackupLock lock;
    std::string why;
    EXPECT_EQ(claim_backup(link, "", lock, why), CLAIM_FAILED);
    EXPECT_EQ(why.rfind(link + ": Permission denied; ", 0), 0u) << why;
    EXPECT_FALSE(std::filesystem::exists(victim));
}

// Temporary backup files that killed programs left go at the next start,
// in both places, where no program holds their slot; those of a held slot
// and those that are not a backup's stay.
TEST_F(BackupDir, StalePartialsOfFreeSlotsAreRemoved)
{
    const std::string state = dir + "/state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    const std::string folder = dir;
    const std::vector<std::string> gone = {
        folder + "/ORLITH.BAK.partial-a1b2c3",
        folder + "/ORLITH-3.BAK.partial-zzzzzz",
        state + "/" + state_backup_name(folder, 1) + ".partial-q9q9q9",
    };
    const std::vector<std::string> kept = {
        folder + "/ORLITH-2.BAK.partial-held00",  // its slot is held
        state + "/" + state_backup_name(folder, 2) + ".partial-held11",
        folder + "/design.txt.partial-a1b2c3",                                 // not a backup's
        folder + "/ORLITH.BAK.partial-toolong7",                               // not mkstemp's
        state + "/" + state_backup_name(folder + "x", 1) + ".partial-a1b2c3",  // another folder's
    };
    for (const auto& group : {gone, kept})
        for (const std::string& path : group)
            std::ofstream(path).put('x');
    BackupLock held;
    std::string why;
    ASSERT_EQ(claim_backup(folder + "/ORLITH-2.BAK", "", held, why), CLAIM_TAKEN);
    EXPECT_EQ(remove_stale_partials(folder, state), 3);
    for (const std::string& path : gone)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const std::string& path : kept)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    release_backup_lock(held);
    EXPECT_EQ(remove_stale_partials(folder, ""), 1);  // slot 2's, now free
}

TEST_F(BackupDir, StateBackupIsReadOnlyWhenNewer)
{
    const std::string folder_path = dir + "/ORLITH.BAK", state_path = dir + "/state.BAK";
    // Sets access and modification time to a whole number of seconds. Two files written one right
    // after the other could otherwise get equal times, and the order would depend on the file
    // system's clock.
    auto age = [](const std::string& path, time_t seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    EXPECT_FALSE(is_newer_backup(state_path, folder_path));  // neither there
    std::ofstream(state_path) << "x";
    EXPECT_TRUE(is_newer_backup(state_path, folder_path));  // the folder's missing
    // The folder's backup is still missing here, so this shows that an empty state path is refused
    // by itself and not by comparing times.
    EXPECT_FALSE(is_newer_backup("", folder_path));
    std::ofstream(folder_path) << "x";
    age(folder_path, 1000);
    age(state_path, 2000);
    EXPECT_TRUE(is_newer_backup(state_path, folder_path));
    age(folder_path, 2000);
    EXPECT_FALSE(is_newer_backup(state_path, folder_path));  // as old: the folder's
    age(folder_path, 3000);
    EXPECT_FALSE(is_newer_backup(state_path, folder_path));
}

}  // namespace
