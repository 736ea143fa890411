// build/orlith end to end where its files are at risk: no place for the
// backup, paths with control characters, temporary files killed programs
// left, and the folder synced after each rename.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include "files/files.h"
#include "tests/support/program_run.h"

namespace {

// Runs the program in folder on keys (written to out/run.keys) with the
// environment settings env before it; standard error in out/errors.txt.
ProgramRun run_in(const std::string& folder, const TempDir& out, const std::string& env,
                  const std::string& keys, const std::string& before = "")
{
    write_file(out.file("run.keys"), keys);
    const std::string command = "cd '" + folder + "' && " + env + " " + before +
                                " '" ORLITH_PROGRAM "' --headless --keys '" + out.file("run.keys") +
                                "' 2>'" + out.file("errors.txt") + "'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out.file("errors.txt"))};
}

bool shows(const TempDir& dir, const std::string& snapshot, const char* field,
           const std::string& text)
{
    return read_file(dir.file(snapshot)).find(field_line(field, text)) != std::string::npos;
}

// The keys first (which dismiss the first message), a pavilion of 8 and a
// culet (9), undo (8), quit.
std::string cut_and_undo(const std::string& first, const TempDir& out)
{
    return first + "a-41{Enter}i0{Enter}a0{Enter}q0{Enter}0{Enter}-0.6{Enter}y{Enter}{snap " +
           out.file("cut.txt") + "}u{snap " + out.file("undo.txt") + "}Qy{Enter}";
}

// Neither the folder (a directory where the backup goes) nor the state
// folder can hold the backup: after the start-up notice the program says why for both, on the
// screen and on standard error, and runs on with undo from memory.
TEST(FileSafety, NoPlaceForTheBackupSaysWhyAndUndoUsesMemory)
{
    struct Case {
        const char* env;
        std::string state_why;  // after "; "
    };
    TempDir out;
    write_file(out.file("file"), "x");
    const Case cases[] = {
        {"XDG_STATE_HOME='FILE'", "FILE/orlith: Not a directory"},
        {"unset XDG_STATE_HOME; HOME=relative",
         "no state folder: neither XDG_STATE_HOME nor HOME is an absolute path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        TempDir dir;
        std::filesystem::create_directory(dir.file("ORLITH.BAK"));
        const std::string env = std::regex_replace(c.env, std::regex("FILE"), out.file("file"));
        const std::string state_why =
            std::regex_replace(c.state_why, std::regex("FILE"), out.file("file"));
        const std::string folder = std::filesystem::canonical(dir.path).string();
        const ProgramRun run =
            run_in(folder, out, env, cut_and_undo("x{snap " + out.file("start.txt") + "}x", out));
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "orlith: No backup file: " + folder +
                                  "/ORLITH.BAK: Is a directory; " + state_why +
                                  ". Undo keeps the copy in memory\n");
        EXPECT_NE(read_file(out.file("start.txt")).find("prompt: No backup file: "),
                  std::string::npos);
        EXPECT_TRUE(shows(out, "cut.txt", "cut", "9 facets"));
        EXPECT_TRUE(shows(out, "undo.txt", "cut", "8 facets"));
        EXPECT_TRUE(shows(out, "undo.txt", "prompt", ""));
    }
}

// A folder with a line break in its name that cannot hold the backup: the
// state folder's path is shown escaped. A temporary backup file a killed
// program left there is gone after the start.
TEST(FileSafety, BackupPlaceIsShownEscapedAndStaleTemporaryFilesGo)
{
    TempDir top, out;
    const std::string folder = (std::filesystem::canonical(top.path) / "two\nlines").string();
    std::filesystem::create_directories(folder + "/ORLITH.BAK");
    write_file(folder + "/ORLITH-2.BAK.partial-k1ll3d", "half a design");
    const ProgramRun run =
        run_in(folder, out, "XDG_STATE_HOME='" + out.file("state") + "'", cut_and_undo("x", out));
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string state_path = out.file("state") + "/orlith/" + state_backup_name(folder, 1);
    EXPECT_EQ(run.errors, "orlith: Backup kept in " + printable(state_path) + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/ORLITH-2.BAK.partial-k1ll3d"));
}

// s to a link another user planted in a shared sticky folder, pointing at a
// file of the user's yet to be made: refused, nothing made on either side.
TEST(FileSafety, SaveThroughALinkAnotherUserPlantedIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to chown it";
    TempDir shared, own, out;
    const std::string victim = own.file("design.bin"), link = shared.file("new.bin");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), 4242, 4242), 0);
    ASSERT_EQ(chmod(shared.path.c_str(), 01777), 0);
    const ProgramRun run = run_in(shared.path, out, "XDG_STATE_HOME='" + out.file("state") + "'",
                                  "xa-41{Enter}i0{Enter}Snew.bin{Enter}{snap " +
                                      out.file("refused.txt") + "}{Enter}Qy{Enter}");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(
        shows(out, "refused.txt", "prompt", "new.bin is a link owned by another user <any key>"));
    EXPECT_FALSE(std::filesystem::exists(victim));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    for (const auto& entry : std::filesystem::directory_iterator(shared.path))
        EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
}

// Under strace: every rename of a backup or a saved file is followed by an
// fsync of a descriptor opened on its folder. (The folder is the same for
// both, so any descriptor on it will do.)
TEST(FileSafety, TheFolderIsSyncedAfterEachRename)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    TempDir dir, out;
    const std::string folder = std::filesystem::canonical(dir.path).string();
    const ProgramRun run =
        // The leak check of a sanitizer build cannot run under a tracer.
        run_in(folder, out,
               "XDG_STATE_HOME='" + out.file("state") + "' ASAN_OPTIONS=detect_leaks=0",
               "xa-41{Enter}i0{Enter}Sdesign.bin{Enter}Qy{Enter}",
               "strace -f -qq -o '" + out.file("trace.txt") +
                   "' -e trace=openat,close,rename,renameat,renameat2,fsync");
    ASSERT_EQ(run.status, 0) << run.errors;
    // The descriptors open on the folder, and each rename waiting for its sync.
    std::istringstream trace(read_file(out.file("trace.txt")));
    // The save names the file as typed, in the working folder: ".".
    const std::regex folder_open("openat\\(AT_FDCWD, \"(" + folder +
                                 "|\\.)\", O_RDONLY[^)]*O_DIRECTORY[^)]*\\) = ([0-9]+)");
    const std::regex rename_into("rename.*, \"(" + folder + "/)?(ORLITH\\.BAK|design\\.bin)\"\\)");
    std::set<std::string> folder_fds;
    std::vector<std::string> renamed;
    int waiting = 0;
    // The descriptor a call on it names, as strace writes it: "fsync(4)".
    const auto descriptor = [](const std::string& line, const std::string& call) {
        const size_t at = line.find(" " + call + "(") + call.size() + 2;
        return line.substr(at, line.find(')', at) - at);
    };
    for (std::string line; std::getline(trace, line);) {
        std::smatch match;
        if (std::regex_search(line, match, folder_open)) {
            folder_fds.insert(match[2]);
        } else if (line.find(" close(") != std::string::npos) {
            folder_fds.erase(descriptor(line, "close"));
        } else if (std::regex_search(line, match, rename_into)) {
            renamed.push_back(match[2]);
            waiting++;
        } else if (waiting && line.find(" fsync(") != std::string::npos) {
            waiting -= static_cast<int>(folder_fds.count(descriptor(line, "fsync")));
        }
    }
    EXPECT_EQ(waiting, 0);
    EXPECT_NE(std::find(renamed.begin(), renamed.end(), "ORLITH.BAK"), renamed.end());
    EXPECT_NE(std::find(renamed.begin(), renamed.end(), "design.bin"), renamed.end());
}

}  // namespace
