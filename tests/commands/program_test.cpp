// build/orlith end to end on key scripts, each run in a directory of its own:
// start-up, help, undo across runs, keys without commands, display options.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "commands/commands.h"
#include "files/files.h"
#include "tests/support/designs.h"
#include "tests/support/inspect.h"
#include "tests/support/program_run.h"
#include "tests/support/tmpfs_mount.h"

namespace {

// Saves the round brilliant; returns the cut status text it gives.
std::string save_brilliant(const TempDir& dir, const std::string& name)
{
    Stone stone;
    designs::round_brilliant(stone);
    EXPECT_EQ(save_project(stone, dir.file(name)), 0);
    return std::to_string(stone.facet_count) + " facets";
}

bool shows(const TempDir& dir, const std::string& snapshot, const char* field,
           const std::string& text)
{
    return read_file(dir.file(snapshot)).find(field_line(field, text)) != std::string::npos;
}

TEST(Program, StartsWithANoticeAndLeavesAnOldBackupAlone)
{
    TempDir dir;
    write_file(dir.file("ORLITH.BAK"), "an earlier run's backup");
    const ProgramRun run = run_orlith(dir, "{snap notice.txt}x{snap loop.txt}Q");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(shows(dir, "notice.txt", "status", "Orlith 3.92"));
    EXPECT_TRUE(
        shows(dir, "notice.txt", "prompt", "A new design. Press h and a key for help <any key>"));
    EXPECT_TRUE(shows(dir, "loop.txt", "cut", "0 facets"));
    EXPECT_TRUE(shows(dir, "loop.txt", "prompt", ""));
    EXPECT_EQ(read_file(dir.file("ORLITH.BAK")), "an earlier run's backup");
}

TEST(Program, CreatesAnEmptyBackupFile)
{
    TempDir dir;
    EXPECT_EQ(run_orlith(dir, "xQ").status, 0);
    ASSERT_TRUE(std::filesystem::exists(dir.file("ORLITH.BAK")));
    EXPECT_EQ(std::filesystem::file_size(dir.file("ORLITH.BAK")), 0u);
}

TEST(Program, OpensTheFileNamedAndKeepsItInTheBackupAtExit)
{
    TempDir dir;
    const std::string facets = save_brilliant(dir, "brilliant.orl");
    const ProgramRun run = run_orlith(dir, "{snap open.txt}Q", "brilliant.orl");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(shows(dir, "open.txt", "cut", facets));
    EXPECT_TRUE(shows(dir, "open.txt", "prompt", ""));  // no start-up notice
    EXPECT_EQ(read_file(dir.file("ORLITH.BAK")), read_file(dir.file("brilliant.orl")));
}

TEST(Program, FileThatCannotBeOpenedGivesAnEmptyStone)
{
    // A directory holds no design, and a device such as /dev/zero would be
    // read for ever.
    for (const char* name : {"nosuch.orl", "sub", "/dev/zero"}) {
        TempDir dir;
        std::filesystem::create_directory(dir.path / "sub");
        const ProgramRun run = run_orlith(dir, "{snap missing.txt}x{snap loop.txt}Q", name);
        EXPECT_EQ(run.status, 0) << name << ": " << run.errors;
        EXPECT_TRUE(
            shows(dir, "missing.txt", "prompt", std::string("Cannot open ") + name + " <any key>"))
            << name;
        EXPECT_TRUE(shows(dir, "loop.txt", "cut", "0 facets")) << name;
    }
}

TEST(Program, EmptyFileNamedIsReportedButTheEmptyBackupIsNot)
{
    TempDir dir;
    write_file(dir.file("empty.orl"), "");
    const ProgramRun run =
        run_orlith(dir, "{snap empty.txt}xu{snap undo.txt}s{snap save.txt}{Esc}Q", "empty.orl");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(shows(dir, "empty.txt", "prompt", "fread() error in restore() <any key>"));
    EXPECT_TRUE(shows(dir, "undo.txt", "prompt", ""));
    EXPECT_TRUE(shows(dir, "undo.txt", "cut", "0 facets"));
    EXPECT_TRUE(shows(dir, "save.txt", "prompt", "Project name?"));
}

// The facet count of the design as orlith-tool reads it.
std::string facets_read(const std::string& path, int (*read)(Stone&, std::FILE*))
{
    Stone stone;
    stone.time_lapse = 0;
    std::FILE* file = std::fopen(path.c_str(), "r");
    EXPECT_NE(file, nullptr) << path;
    if (file) {
        read(stone, file);
        std::fclose(file);
    }
    purge_cut_off(stone);
    return std::to_string(stone.facet_count) + " facets";
}

TEST(Program, TextAndGdp3daFilesNamedAreReadByTheirContent)
{
    // Time-lapse off: no key per comment line; s then asks for a name, so the
    // user's file is never written over as a binary project.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ORLITH_SOURCE_DIR) + "/examples")) {
        const std::string path = entry.path().string();
        TempDir dir;
        const ProgramRun run =
            run_orlith(dir, "{snap open.txt}s{snap save.txt}{Esc}Q", "'" + path + "'");
        EXPECT_EQ(run.status, 0) << path << run.errors;
        EXPECT_TRUE(shows(dir, "open.txt", "cut", facets_read(path, read_text_project))) << path;
        EXPECT_TRUE(shows(dir, "open.txt", "prompt", "")) << path;
        EXPECT_TRUE(shows(dir, "save.txt", "prompt", "Project name?")) << path;
    }

    // A GDP3DA file as M imports it, followed by the symmetry question.
    TempDir dir;
    Stone brilliant;
    designs::round_brilliant(brilliant);
    std::FILE* out = std::fopen(dir.file("brilliant.gdp").c_str(), "w");
    ASSERT_NE(out, nullptr);
    write_gdp3da(brilliant, out);
    std::fclose(out);
    const ProgramRun run = run_orlith(
        dir, "{snap symmetry.txt}{Enter}{snap open.txt}s{snap save.txt}{Esc}Q", "brilliant.gdp");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(shows(dir, "symmetry.txt", "prompt", "Degree of radial symmetry?"));
    EXPECT_TRUE(shows(dir, "open.txt", "cut", facets_read(dir.file("brilliant.gdp"), read_gdp3da)));
    EXPECT_TRUE(shows(dir, "save.txt", "prompt", "Project name?"));
}

// An OBJ is text, an STL binary: neither is a design, and s must not write
// over them.
TEST(Program, FileNamedThatIsNoDesignIsRefused)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } files[] = {
        {"out.obj", "# Orlith x\nv 1 2 3\ng t1_1\nf 1//1 2//1 3//1\n",
         "Not a design file: out.obj <any key>"},
        {"out.stl",
         "Orlith x" + std::string(72, ' ') + std::string("\x01\0\0\0", 4) + std::string(50, '\x7f'),
         "Invalid facet plane in restore() <any key>"},
    };
    for (const auto& file : files) {
        TempDir dir;
        write_file(dir.file(file.name), file.bytes);
        const ProgramRun run =
            run_orlith(dir, "{snap open.txt}x{snap after.txt}s{snap save.txt}{Esc}Q", file.name);
        EXPECT_EQ(run.status, 0) << file.name << run.errors;
        EXPECT_TRUE(shows(dir, "open.txt", "prompt", file.message))
            << file.name << read_file(dir.file("open.txt"));
        EXPECT_TRUE(shows(dir, "after.txt", "cut", "0 facets")) << file.name;
        EXPECT_TRUE(shows(dir, "save.txt", "prompt", "Project name?")) << file.name;
        EXPECT_EQ(read_file(dir.file(file.name)), file.bytes) << file.name;
    }
}

TEST(Program, ExampleCommentsGiveTheProportionsTheListingShows)
{
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ORLITH_SOURCE_DIR) + "/examples")) {
        const std::string path = entry.path().string();
        std::string comment;
        for (const std::string& line : inspect::lines_of(read_file(path)))
            if (line.starts_with("#"))
                comment += line + "\n";
        TempDir dir;
        ASSERT_EQ(run_orlith(dir, "l{snap list.txt}x{Esc}Q", "'" + path + "'").status, 0) << path;
        const std::string listing = read_file(dir.file("list.txt"));
        // Each "X/W 0.123" of the comment as the listing's "X/W = 0.123"; T/W at least.
        EXPECT_NE(comment.find("T/W "), std::string::npos) << path;
        for (size_t at = comment.find("/W "); at != std::string::npos;
             at = comment.find("/W ", at + 1)) {
            const std::string figure =
                comment.substr(at - 1, 2) + "W = " + comment.substr(at + 3, 5);
            EXPECT_NE(listing.find(figure), std::string::npos) << path << ": " << figure;
        }
    }
}

TEST(Program, EscDuringTheFileNamedLeavesTheEmptyStone)
{
    TempDir dir;
    const ProgramRun run =
        run_orlith(dir, "{Esc}{snap after.txt}xQ",
                   std::string(ORLITH_SOURCE_DIR) + "/examples/round-brilliant.txt");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(shows(dir, "after.txt", "cut", "0 facets"));

    // The settings read before the Esc go with the facets.
    write_file(dir.file("settings.txt"), "g 96 3\ny 5 n\nI 2.42\na -41 i 0 G 1\n");
    ASSERT_EQ(run_orlith(dir, "{Esc}Wout.txt{Enter}Q", "settings.txt").status, 0);
    EXPECT_EQ(read_file(dir.file("out.txt")), "g 64 0\ny 8 y\nI 1.54\n");
}

TEST(Program, UndoAsFirstCommandBringsBackTheEarlierRunsStone)
{
    TempDir dir;
    const std::string facets = save_brilliant(dir, "brilliant.orl");
    ASSERT_EQ(run_orlith(dir, "Q", "brilliant.orl").status, 0);
    const ProgramRun run = run_orlith(dir, "x{snap start.txt}u{snap once.txt}u{snap twice.txt}Q");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(shows(dir, "start.txt", "cut", "0 facets"));
    EXPECT_TRUE(shows(dir, "once.txt", "cut", facets));
    EXPECT_TRUE(shows(dir, "twice.txt", "cut", facets));

    TempDir fresh;
    EXPECT_EQ(run_orlith(fresh, "xu{snap undo.txt}Q").status, 0);
    EXPECT_TRUE(shows(fresh, "undo.txt", "cut", "0 facets"));
}

constexpr const char* AS_NOBODY = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// Why the program cannot run here as a user who may not write any folder; empty
// when it can. Root may, so tests run as root run it as nobody, who must be
// able to reach the program and the folders it runs in.
std::string no_unprivileged_user()
{
    if (geteuid() != 0)
        return "";
    if (std::system((std::string(AS_NOBODY) + "true 2>/dev/null").c_str()) != 0)
        return "cannot run the program as the unprivileged user nobody (setpriv)";
    // The program, and the temporary folder that holds the design folders.
    const std::string temp = std::filesystem::temp_directory_path().string();
    for (const std::string& path : {std::string(ORLITH_PROGRAM), temp}) {
        if (std::system((std::string(AS_NOBODY) + "test -x '" + path + "'").c_str()) != 0)
            return "the unprivileged user nobody cannot reach " + path +
                   " (a folder on its path is closed to other users)";
    }
    return "";
}

// Starts the program in folder on out/run.keys, as nobody when the tests run
// as root, with its state folder in out/state and its errors in
// out/errors.txt. out becomes the user's.
pid_t start_unprivileged(const std::string& folder, const TempDir& out)
{
    const std::string script = "export XDG_STATE_HOME='" + out.file("state") + "'; cd '" + folder +
                               "' && exec '" ORLITH_PROGRAM "' --headless --keys '" +
                               out.file("run.keys") + "' 2>'" + out.file("errors.txt") + "'";
    std::vector<std::string> words;
    if (geteuid() == 0) {
        words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        EXPECT_EQ(chown(out.path.c_str(), 65534, 65534), 0);
    }
    words.insert(words.end(), {"sh", "-c", script});
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int exit_status(pid_t pid)
{
    int raw = 0;
    waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The round brilliant as an earlier run's backup in dir, writable by the
// user the program runs as; its bytes.
std::string earlier_backup(const std::string& folder)
{
    Stone earlier;
    designs::round_brilliant(earlier);
    const std::string path = folder + "/ORLITH.BAK";
    EXPECT_EQ(save_project(earlier, path), 0);
    if (geteuid() == 0) {
        EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    return read_file(path);
}

// The facets of a backup file; -1 where it does not read without a message.
int backup_facets(const std::string& path)
{
    Stone stone;
    int messages = 0;
    stone.hooks.show_message = [&messages](const char*) { messages++; };
    restore_project(stone, path);
    return messages ? -1 : stone.facet_count;
}

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// The state folder's backup for the folder (slot 1) of a run started by
// start_unprivileged.
std::string state_backup(const TempDir& out, const std::string& folder)
{
    return out.file("state/orlith/" + state_backup_name(std::filesystem::canonical(folder), 1));
}

// A pavilion of 8 (before it the first backup, "Backup kept in PATH"), a
// culet (9), undo (8), quit.
std::string cut_and_undo_keys(const TempDir& out)
{
    return "x"
           "a-41{Enter}i0{Enter}{snap " +
           out.file("kept.txt") +
           "}x"
           "a0{Enter}q0{Enter}0{Enter}-0.6{Enter}y{Enter}{snap " +
           out.file("cut.txt") +
           "}"
           "u{snap " +
           out.file("undo.txt") + "}Qy{Enter}";
}

// The run of cut_and_undo_keys in a folder that cannot hold the backup: it
// went to the state folder, said once, and the earlier run's backup is whole.
void expect_backup_in_the_state_folder(const std::string& folder, const TempDir& out,
                                       const std::string& earlier)
{
    const std::string state_path = state_backup(out, folder);
    const std::string errors = read_file(out.file("errors.txt"));
    EXPECT_EQ(count_of(errors, "orlith: Backup kept in " + state_path + "\n"), 1) << errors;
    EXPECT_NE(
        read_file(out.file("kept.txt")).find("prompt: Backup kept in " + state_path.substr(0, 40)),
        std::string::npos);
    EXPECT_TRUE(shows(out, "cut.txt", "cut", "9 facets"));
    EXPECT_TRUE(shows(out, "undo.txt", "cut", "8 facets"));
    EXPECT_TRUE(shows(out, "undo.txt", "prompt", ""));
    EXPECT_EQ(backup_facets(state_path), 8);  // written at exit
    EXPECT_EQ(read_file(folder + "/ORLITH.BAK"), earlier);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
}

// In a folder the user may not write, holding the writable backup of an
// earlier run: no file can be made beside the backup, so it is kept in the
// state folder, and the next start there reads it, being the newer.
TEST(Program, BackupInAFolderTheUserMayNotWriteIsKeptInTheStateFolder)
{
    const std::string refusal = no_unprivileged_user();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    TempDir dir, out;
    const std::string earlier = earlier_backup(dir.path);
    write_file(out.file("run.keys"), cut_and_undo_keys(out));
    // nobody may enter the folder but not write it, nor may its owner unless root.
    ASSERT_EQ(chmod(dir.path.c_str(), geteuid() == 0 ? 0755 : 0555), 0);
    EXPECT_EQ(exit_status(start_unprivileged(dir.path, out)), 0)
        << read_file(out.file("errors.txt"));
    expect_backup_in_the_state_folder(dir.path, out, earlier);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);

    write_file(out.file("run.keys"), "xu{snap " + out.file("next.txt") + "}Qy{Enter}x");
    EXPECT_EQ(exit_status(start_unprivileged(dir.path, out)), 0)
        << read_file(out.file("errors.txt"));
    EXPECT_TRUE(shows(out, "next.txt", "cut", "8 facets"));
    chmod(dir.path.c_str(), 0700);
}

// A folder out of room or out of inodes: the same, the folder's backup whole.
TEST(Program, BackupInAFullFolderIsKeptInTheStateFolder)
{
    const std::string refusal = no_unprivileged_user();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    for (const char* options : {"size=64k,mode=0777", "size=1m,nr_inodes=8,mode=0777"}) {
        TempDir dir, out;
        TmpfsMount full(dir.file("full"), options);
        if (!full.mounted)
            GTEST_SKIP() << "a full file system needs the right to mount one";
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        const std::string earlier = earlier_backup(full.path);
        std::string(options).find("inodes") == std::string::npos ? full.fill() : full.fill_inodes();
        write_file(out.file("run.keys"), cut_and_undo_keys(out));
        EXPECT_EQ(exit_status(start_unprivileged(full.path, out)), 0)
            << options << read_file(out.file("errors.txt"));
        SCOPED_TRACE(options);
        expect_backup_in_the_state_folder(full.path, out, earlier);
    }
}

// kill -9 at moments of chance while cut after cut writes the backup, in a
// folder that cannot hold it: each backup the next start may read, the
// folder's and the state folder's, reads whole.
TEST(Program, KilledWhileWritingBackupsLeavesEveryBackupReadable)
{
    const std::string refusal = no_unprivileged_user();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    TempDir dir, out;
    const std::string earlier = earlier_backup(dir.path);
    std::string keys = "xa-41{Enter}i0{Enter}x";
    for (int i = 0; i < 400; i++)
        keys += "a0{Enter}q0{Enter}0{Enter}-0.6{Enter}y{Enter}u";
    write_file(out.file("run.keys"), keys + "Qy{Enter}");
    ASSERT_EQ(chmod(dir.path.c_str(), geteuid() == 0 ? 0755 : 0555), 0);
    std::mt19937 chance(18);
    for (int run = 0; run < 30; run++) {
        const pid_t pid = start_unprivileged(dir.path, out);
        usleep(20000 + chance() % 400000);
        kill(pid, SIGKILL);
        exit_status(pid);
        EXPECT_EQ(read_file(dir.file("ORLITH.BAK")), earlier) << run;
        if (std::filesystem::exists(state_backup(out, dir.path))) {
            EXPECT_GE(backup_facets(state_backup(out, dir.path)), 0) << run;
        }
    }
    // The runs got as far as writing backups, so that the kills could land in one.
    EXPECT_TRUE(std::filesystem::exists(state_backup(out, dir.path)));
    chmod(dir.path.c_str(), 0700);
}

// Program A runs program B in the same folder through the shell command:
// B keeps ORLITH-2.BAK and says so, A's undo brings back A's own design, and
// a later start, with neither running, takes ORLITH.BAK again.
TEST(Program, SecondProgramInAFolderKeepsABackupOfItsOwn)
{
    unsetenv("COMSPEC");
    setenv("SHELL", "/bin/sh", 1);
    TempDir dir;
    // B: the start-up notice, its message, a crown and a table (9), quit.
    write_file(dir.file("b.keys"), "x{snap b-start.txt}xa41{Enter}i0{Enter}"
                                   "a0{Enter}q0{Enter}0{Enter}0.6{Enter}y{Enter}Qy{Enter}");
    write_file(dir.file("b.sh"), "'" ORLITH_PROGRAM "' --headless --keys b.keys 2>b-errors.txt\n");
    // A: a pavilion and a culet (9, the backup 8), B, undo.
    const ProgramRun a =
        run_orlith(dir, "xa-41{Enter}i0{Enter}a0{Enter}q0{Enter}0{Enter}-0.6{Enter}y{Enter}"
                        "!sh b.sh{Enter}xu{snap a-undo.txt}Qy{Enter}");
    EXPECT_EQ(a.status, 0) << a.errors;
    // The prompt line shows what fits, standard error the whole.
    EXPECT_EQ(read_file(dir.file("b-errors.txt")),
              "orlith: Another Orlith uses ORLITH.BAK here: this one keeps ORLITH-2.BAK\n");
    EXPECT_NE(
        read_file(dir.file("b-start.txt")).find("prompt: Another Orlith uses ORLITH.BAK here"),
        std::string::npos);
    EXPECT_TRUE(shows(dir, "a-undo.txt", "cut", "8 facets"));
    EXPECT_EQ(backup_facets(dir.file("ORLITH-2.BAK")), 9);
    EXPECT_EQ(backup_facets(dir.file("ORLITH.BAK")), 8);

    const ProgramRun c = run_orlith(dir, "x{snap c-start.txt}u{snap c-undo.txt}Q");
    EXPECT_EQ(c.status, 0) << c.errors;
    EXPECT_TRUE(shows(dir, "c-start.txt", "prompt", ""));
    EXPECT_TRUE(shows(dir, "c-undo.txt", "cut", "8 facets"));
}

// The same in a folder the user may not write: B's backup goes to the state
// folder, and B says only that.
TEST(Program, SecondProgramInAClosedFolderSaysWhereItsBackupIs)
{
    const std::string refusal = no_unprivileged_user();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    TempDir dir, out;
    // Each: the start-up notice, a tier, its backup's place, a facet (9), quit.
    write_file(out.file("b.keys"),
               "xa41{Enter}i0{Enter}xa0{Enter}q0{Enter}0{Enter}0.6{Enter}y{Enter}Qy{Enter}");
    write_file(out.file("b.sh"), "'" ORLITH_PROGRAM "' --headless --keys '" + out.file("b.keys") +
                                     "' 2>'" + out.file("b-errors.txt") + "'\n");
    write_file(out.file("run.keys"),
               "xa-41{Enter}i0{Enter}xa0{Enter}q0{Enter}0{Enter}-0.6{Enter}y{Enter}"
               "!sh '" +
                   out.file("b.sh") + "'{Enter}xQy{Enter}");
    ASSERT_EQ(chmod(dir.path.c_str(), geteuid() == 0 ? 0755 : 0555), 0);
    EXPECT_EQ(exit_status(start_unprivileged(dir.path, out)), 0)
        << read_file(out.file("errors.txt"));
    const std::string b_backup =
        out.file("state/orlith/" + state_backup_name(std::filesystem::canonical(dir.path), 2));
    EXPECT_EQ(read_file(out.file("b-errors.txt")), "orlith: Backup kept in " + b_backup + "\n");
    EXPECT_EQ(backup_facets(b_backup), 9);
    EXPECT_EQ(backup_facets(state_backup(out, dir.path)), 9);
    chmod(dir.path.c_str(), 0700);
}

// A directory in the backup's place by the time the program ends, and a file
// in the state folder's: the last write fails, and no undo is left to use the
// copy in memory.
TEST(Program, BackupThatCannotBeWrittenAtExitSaysSoWithoutPromisingUndo)
{
    TempDir dir;
    const ProgramRun run =
        run_orlith(dir, "xa-41{Enter}i0{Enter}"
                        "!rm ORLITH.BAK && mkdir ORLITH.BAK && touch state{Enter}{Enter}"
                        "Qy{Enter}{snap exit.txt}{Enter}");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(shows(dir, "exit.txt", "prompt", "Backup file not written <any key>"));
}

TEST(Program, HelpShowsEveryLineOfTheSubject)
{
    struct Case {
        const char* subject;                // keys after "h"
        std::vector<std::string> messages;  // each dismissed with a key
    };
    const std::vector<Case> cases = {
        {"a", {"a: angle: set the angle of a new facet"}},
        {"m",
         {"m: meet: set a point of a new facet...", "...at meet point of 3 or more old facets"}},
        {"T",
         {"T: tangent ratio scale one side: change", "...angle of the facet surrounding cursor"}},
        {"Q", {"Q: quit"}},
        {"-",
         {"-: start, draw construction line.  Print...", "...new length/old length times 100%"}},
        {"o", {"Command not found"}},
        {"?w",
         {"w: waytwace: trace a light ray from cursor...", "...into stone and back out again"}},
        {"{F3}{F2}",
         {"i: index: set the index of a new facet"}},  // the menu's key, after a menu switch
        {"{Enter}", {}},
    };
    TempDir dir;
    std::string keys = "xh{snap subject.txt}";
    int n = 0;
    for (const Case& c : cases) {
        if (&c != &cases.front())
            keys += "h";
        keys += c.subject;
        for (size_t i = 0; i < c.messages.size(); i++)
            keys += "{snap help" + std::to_string(n++) + ".txt}x";
    }
    keys += "{snap after.txt}Q";
    const ProgramRun run = run_orlith(dir, keys);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(shows(dir, "subject.txt", "status", "Help subject?"));
    n = 0;
    for (const Case& c : cases)
        for (const std::string& message : c.messages)
            EXPECT_TRUE(
                shows(dir, "help" + std::to_string(n++) + ".txt", "prompt", message + " <any key>"))
                << c.subject << ": " << message;
    EXPECT_TRUE(shows(dir, "after.txt", "status", ""));
}

TEST(Program, KeysWithoutCommandsAreEchoedOnlyWhenLetters)
{
    TempDir dir;
    const ProgramRun run = run_orlith(dir, "xo{snap o.txt}F{snap f.txt},{snap comma.txt}Q");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(shows(dir, "o.txt", "status", "o"));
    EXPECT_TRUE(shows(dir, "f.txt", "status", "F"));
    EXPECT_TRUE(shows(dir, "comma.txt", "status", "F"));
}

TEST(Program, EscAtTheCommandPromptQuitsLikeQ)
{
    TempDir dir;
    const ProgramRun run = run_orlith(dir, "x{Esc}");
    EXPECT_EQ(run.status, 0) << run.errors;
}

TEST(Program, ShellKeyRunsTheLineAndRedrawsAfterAKey)
{
    unsetenv("COMSPEC");
    setenv("SHELL", "/bin/sh", 1);
    TempDir dir;
    const ProgramRun run =
        run_orlith(dir, "x!echo from the shell{Enter}{snap shell.txt}x{snap back.txt}Q");
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string shell = read_file(dir.file("shell.txt"));
    EXPECT_NE(shell.find("from the shell\n"), std::string::npos) << shell;
    EXPECT_NE(shell.find("Press any key to redraw stone."), std::string::npos) << shell;
    EXPECT_TRUE(shows(dir, "back.txt", "cut", "0 facets"));
}

// Width and height from a PNG's header.
std::pair<int, int> png_size(const std::string& png)
{
    auto be32 = [&](size_t at) {
        return int(uint8_t(png[at])) << 24 | int(uint8_t(png[at + 1])) << 16 |
               int(uint8_t(png[at + 2])) << 8 | int(uint8_t(png[at + 3]));
    };
    return png.size() < 24 ? std::pair{0, 0} : std::pair{be32(16), be32(20)};
}

TEST(Program, DisplayOptionChoosesTheAdapter)
{
    struct Case {
        const char* arguments;
        int width, height;
    };
    const Case cases[] = {
        {"-e", 640, 350},
        {"E", 640, 350},
        {"-v", 640, 480},
        {"c", 640, 200},
        {"-h", 720, 348},
        {"-i", 1024, 768},
        {"-b x", 640, 480},  // a blank first: detected, as
                             // with no option
        {"", 640, 480},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const ProgramRun run = run_orlith(dir, "{snap screen.png}xQ", c.arguments);
        EXPECT_EQ(run.status, 0) << c.arguments << run.errors;
        EXPECT_EQ(png_size(read_file(dir.file("screen.png"))), std::pair(c.width, c.height))
            << c.arguments;
    }
}

TEST(Program, HelpPrintsTheUsageAndExitsZero)
{
    TempDir dir;
    const std::string command =
        "cd '" + dir.path.string() + "' && '" ORLITH_PROGRAM "' --help > usage.txt 2> errors.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << read_file(dir.file("errors.txt"));
    const std::string usage = read_file(dir.file("usage.txt"));
    for (const char* line :
         {"\n  -h  Hercules", "\n  --headless ", "\n  --keys FILE ", "\n  --snap FILE.png ",
          "\n  --scale N ", "\n  --printer TARGET ", "\n  --help ", "\nExit status: 0",
          "4 when a snapshot could not be written",
          "a backup file that cannot be opened is no failure"})
        EXPECT_NE(usage.find(line), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(dir.file("ORLITH.BAK")));  // the program did not start
}

// A missing snapshot is no success; a FIFO, which would wait for a reader
// for ever, is refused at once. The run is bounded so that a hang fails.
TEST(Program, SnapshotThatCannotBeWrittenEndsWithStatusFour)
{
    struct Case {
        const char* keys;
        const char* arguments;
        int status;
    } cases[] = {
        {"xQ", "--snap /no/such/folder/x.png", 4},
        {"x{snap /no/such/folder/x.txt}Q", "", 4},
        {"x{snap /no/such/folder/x.txt}", "",
         4},  // the script runs out: still the snapshot's status
        {"x", "", 3},
        {"x{snap pipe.txt}Q", "", 4},
        {"xQ", "--snap pipe.png", 4},
        {"xQ",
         "--optics-snap /no/such/folder/x.png " ORLITH_SOURCE_DIR "/examples/round-brilliant.txt",
         4},
        {"x{snap fine.txt}Q", "--snap fine.png", 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("pipe.txt").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
        write_file(dir.file("run.keys"), c.keys);
        const std::string command = "cd '" + dir.path.string() +
                                    "' && timeout 60 '" ORLITH_PROGRAM
                                    "' --headless --keys run.keys " +
                                    c.arguments + " 2> errors.txt";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << c.keys << " " << c.arguments;
        EXPECT_EQ(WEXITSTATUS(raw), c.status)
            << c.keys << " " << c.arguments << ": " << read_file(dir.file("errors.txt"));
    }
}

TEST(Program, ArgumentsGiveTheDisplayOptionAndTheFileName)
{
    struct Case {
        std::vector<const char*> arguments;
        const char* option_text;
        const char* file_name;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{"-b"}, "", ""},
        {{"-b", "x", "oval"}, " x", "oval"},
        {{"-e"}, "e", ""},
        {{"x"}, "x", ""},
        {{"oval", "y"}, "y", "oval"},  // one character is an option, never a file
        {{"a.orl", "-Vga", "b.orl"}, "Vga", "b.orl"},
        {{"-e", "-b", "h"}, " h", ""},
        {{"-"}, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("orlith")};
        for (const char* a : c.arguments)
            argv.push_back(const_cast<char*>(a));
        const Arguments result = parse_arguments(int(argv.size()), argv.data());
        EXPECT_EQ(result.option_text, c.option_text) << c.arguments.size();
        EXPECT_EQ(result.file_name, c.file_name) << c.arguments.size();
    }
}

TEST(Program, BackupPathIsFullHoweverDeepTheDirectory)
{
    TempDir dir;
    const std::filesystem::path deep = dir.path / std::string(60, 'd') / std::string(60, 'e');
    std::filesystem::create_directories(deep);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(deep);
    const std::string path = make_backup_path();
    std::filesystem::current_path(before);
    EXPECT_EQ(path, (std::filesystem::canonical(deep) / "ORLITH.BAK").string());
}

}  // namespace
