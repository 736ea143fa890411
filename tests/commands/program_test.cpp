// build/orlith end to end on key scripts, each run in a directory of its own:
// start-up, help, undo across runs, keys without commands, display options.

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/commands.h"
#include "files/files.h"
#include "tests/support/designs.h"
#include "tests/support/inspect.h"
#include "tests/support/program_run.h"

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
    EXPECT_TRUE(shows(dir, "notice.txt", "prompt", "A new design. Press h and a key for help <any key>"));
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
        EXPECT_TRUE(shows(dir, "missing.txt", "prompt",
                          std::string("Cannot open ") + name + " <any key>")) << name;
        EXPECT_TRUE(shows(dir, "loop.txt", "cut", "0 facets")) << name;
    }
}

TEST(Program, EmptyFileNamedIsReportedButTheEmptyBackupIsNot)
{
    TempDir dir;
    write_file(dir.file("empty.orl"), "");
    const ProgramRun run = run_orlith(dir, "{snap empty.txt}xu{snap undo.txt}s{snap save.txt}{Esc}Q",
                                      "empty.orl");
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
        const ProgramRun run = run_orlith(dir, "{snap open.txt}s{snap save.txt}{Esc}Q", "'" + path + "'");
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
    const ProgramRun run = run_orlith(dir, "{snap symmetry.txt}{Enter}{snap open.txt}s{snap save.txt}{Esc}Q",
                                      "brilliant.gdp");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(shows(dir, "symmetry.txt", "prompt", "Degree of radial symmetry?"));
    EXPECT_TRUE(shows(dir, "open.txt", "cut", facets_read(dir.file("brilliant.gdp"), read_gdp3da)));
    EXPECT_TRUE(shows(dir, "save.txt", "prompt", "Project name?"));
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
        for (size_t at = comment.find("/W "); at != std::string::npos; at = comment.find("/W ", at + 1)) {
            const std::string figure = comment.substr(at - 1, 2) + "W = " + comment.substr(at + 3, 5);
            EXPECT_NE(listing.find(figure), std::string::npos) << path << ": " << figure;
        }
    }
}

TEST(Program, EscDuringTheFileNamedLeavesTheEmptyStone)
{
    TempDir dir;
    const ProgramRun run = run_orlith(dir, "{Esc}{snap after.txt}xQ",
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

// In a folder the user may not write, holding the writable backup of an
// earlier run: no file can be made beside the backup, so it is written in
// place, and undo brings back this run's design. Tests run as root run the
// program as nobody.
TEST(Program, BackupInAFolderTheUserMayNotWriteIsWrittenInPlace)
{
    TempDir dir, out;
    Stone earlier;
    designs::round_brilliant(earlier);
    ASSERT_EQ(save_project(earlier, dir.file("ORLITH.BAK")), 0);
    // A pavilion of 8, a culet (9), undo (8), quit.
    write_file(out.file("run.keys"), "x" "a-41{Enter}i0{Enter}"
                                     "a0{Enter}q0{Enter}0{Enter}-0.6{Enter}y{Enter}{snap " + out.file("cut.txt") + "}"
                                     "u{snap " + out.file("undo.txt") + "}Qy{Enter}");
    std::string as_user;
    if (geteuid() == 0) {
        if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0)
            GTEST_SKIP() << "cannot run the program as the unprivileged user nobody (setpriv)";
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        ASSERT_EQ(chown(out.path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(dir.file("ORLITH.BAK").c_str(), 65534, 65534), 0);
    }
    // nobody may enter the folder but not write it, nor may its owner unless root.
    ASSERT_EQ(chmod(dir.path.c_str(), geteuid() == 0 ? 0755 : 0555), 0);
    const std::string command = as_user + "sh -c \"cd '" + dir.path.string() + "' && '" ORLITH_PROGRAM
                                "' --headless --keys '" + out.file("run.keys") + "' 2>'" +
                                out.file("errors.txt") + "'\"";
    const int raw = std::system(command.c_str());
    chmod(dir.path.c_str(), 0700);
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << read_file(out.file("errors.txt"));
    EXPECT_TRUE(shows(out, "cut.txt", "cut", "9 facets"));
    EXPECT_TRUE(shows(out, "undo.txt", "cut", "8 facets"));
    EXPECT_TRUE(shows(out, "undo.txt", "prompt", ""));
    Stone backup;
    restore_project(backup, dir.file("ORLITH.BAK"));
    EXPECT_EQ(backup.facet_count, 8);  // written in place at exit
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

// A directory in the backup's place by the time the program ends: the last
// write fails, and no undo is left to use the copy in memory.
TEST(Program, BackupThatCannotBeWrittenAtExitSaysSoWithoutPromisingUndo)
{
    TempDir dir;
    const ProgramRun run = run_orlith(dir, "xa-41{Enter}i0{Enter}"
                                           "!rm ORLITH.BAK && mkdir ORLITH.BAK{Enter}{Enter}"
                                           "Qy{Enter}{snap exit.txt}{Enter}");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(shows(dir, "exit.txt", "prompt", "Backup file not written <any key>"));
}

TEST(Program, HelpShowsEveryLineOfTheSubject)
{
    struct Case {
        const char* subject;                 // keys after "h"
        std::vector<std::string> messages;   // each dismissed with a key
    };
    const std::vector<Case> cases = {
        {"a", {"a: angle: set the angle of a new facet"}},
        {"m", {"m: meet: set a point of a new facet...", "...at meet point of 3 or more old facets"}},
        {"T", {"T: tangent ratio scale one side: change", "...angle of the facet surrounding cursor"}},
        {"Q", {"Q: quit"}},
        {"-", {"-: start, draw construction line.  Print...", "...new length/old length times 100%"}},
        {"o", {"Command not found"}},
        {"?w", {"w: waytwace: trace a light ray from cursor...", "...into stone and back out again"}},
        {"{F3}{F2}", {"i: index: set the index of a new facet"}},  // the menu's key, after a menu switch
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
            EXPECT_TRUE(shows(dir, "help" + std::to_string(n++) + ".txt", "prompt",
                              message + " <any key>"))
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
        {"-e", 640, 350}, {"E", 640, 350}, {"-v", 640, 480}, {"c", 640, 200},
        {"-h", 720, 348}, {"-i", 1024, 768},
        {"-b x", 640, 480},  // a blank first: detected, as with no option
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
    const std::string command = "cd '" + dir.path.string() + "' && '" ORLITH_PROGRAM
                                "' --help > usage.txt 2> errors.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << read_file(dir.file("errors.txt"));
    const std::string usage = read_file(dir.file("usage.txt"));
    for (const char* line : {"\n  -h  Hercules", "\n  --headless ", "\n  --keys FILE ", "\n  --snap FILE.png ",
                             "\n  --scale N ", "\n  --printer TARGET ", "\n  --help ", "\nExit status: 0",
                             "4 when a snapshot could not be written"})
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
        {"x{snap /no/such/folder/x.txt}", "", 4},  // the script runs out: still the snapshot's status
        {"x", "", 3},
        {"x{snap pipe.txt}Q", "", 4},
        {"xQ", "--snap pipe.png", 4},
        {"xQ", "--optics-snap /no/such/folder/x.png " ORLITH_SOURCE_DIR "/examples/round-brilliant.txt", 4},
        {"x{snap fine.txt}Q", "--snap fine.png", 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("pipe.txt").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
        write_file(dir.file("run.keys"), c.keys);
        const std::string command = "cd '" + dir.path.string() + "' && timeout 60 '" ORLITH_PROGRAM
                                    "' --headless --keys run.keys " + c.arguments + " 2> errors.txt";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << c.keys << " " << c.arguments;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.keys << " " << c.arguments << ": "
                                              << read_file(dir.file("errors.txt"));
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
