// Two users' programs in one folder that both may write: the second one's
// start leaves the first one's backup, as it is being written, alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/files.h"

namespace {

constexpr uid_t FIRST_USER = 1001, SECOND_USER = 1002;

// Runs work as the user in a child; its exit status.
template <class Work> pid_t as_user(uid_t user, Work work)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(user) != 0 || setuid(user) != 0)
            _exit(100);
        _exit(work());
    }
    return child;
}

TEST(SharedFolderBackup, AnotherUsersTemporaryBackupIsNotStale)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two users' programs need root to start them";
    char pattern[] = "/tmp/orlith-shared-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);  // a folder a group shares, no sticky bit
    const std::string partial = folder + "/ORLITH.BAK.partial-a1b2c3";
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // The first program holds slot 1 and is writing its backup.
    const pid_t first = as_user(FIRST_USER, [&] {
        BackupLock lock;
        std::string why;
        if (claim_backup(folder + "/ORLITH.BAK", "", lock, why) != CLAIM_TAKEN)
            return 1;
        std::ofstream(partial).put('x');
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1 || read(done[0], &byte, 1) != 1)
            return 2;
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const pid_t second =
        as_user(SECOND_USER, [&] { return remove_stale_partials(folder, "") == 0 ? 0 : 3; });
    int status = 0;
    waitpid(second, &status, 0);
    EXPECT_TRUE(std::filesystem::exists(partial)) << "the second program removed it";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(write(done[1], &byte, 1), 1);
    waitpid(first, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::remove_all(folder);
}

TEST(SharedFolderBackup, AnotherUsersLeftoverIsHisToRemove)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user's needs root to make";
    char pattern[] = "/tmp/orlith-shared-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string theirs = folder + "/ORLITH.BAK.partial-a1b2c3";
    const std::string ours = folder + "/ORLITH.BAK.partial-d4e5f6";
    std::ofstream(theirs).put('x');
    std::ofstream(ours).put('x');
    ASSERT_EQ(chown(theirs.c_str(), FIRST_USER, FIRST_USER), 0);
    EXPECT_EQ(remove_stale_partials(folder, ""), 1);
    EXPECT_TRUE(std::filesystem::exists(theirs));
    EXPECT_FALSE(std::filesystem::exists(ours));
    std::filesystem::remove_all(folder);
}

}  // namespace
