// The file commands end to end on the headless host: real files in a
// directory of the test's own, questions and messages read from snapshots.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "commands/commands.h"
#include "files/files.h"
#include "listing/listing.h"
#include "tests/support/designs.h"
#include "tests/support/headless_session.h"
#include "tests/support/inspect.h"
#include "tests/support/program_run.h"
#include "tests/support/tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;

using inspect::Plane;
using inspect::planes_of;

// What a writer puts into a file, for comparing with what a command wrote.
template <typename Write> std::string written_by(const TempDir& dir, Write write)
{
    // The expected bytes come from calling the writer directly on the same design, so a test
    // checks what the command adds around it: the question, the target and the status.
    const std::string path = dir.file("expected.out");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    write(file);
    // Closing flushes the buffered output; read before that, the file could come back short or
    // empty.
    std::fclose(file);
    return read_file(path);
}

// Fixture for commands run in process. The test's directory is also the working directory, so the
// bare names typed in the key scripts, and the files the chooser lists, are those of the test
// alone.
class FileCommands : public testing::Test {
protected:
    TempDir dir;
    // Set when the fixture is constructed, thus before SetUp() changes the working directory.
    // TearDown() needs it to step out of dir before dir is destroyed.
    fs::path start_dir = fs::current_path();
    std::unique_ptr<Program> program;

    void SetUp() override { fs::current_path(dir.path); }
    void TearDown() override { fs::current_path(start_dir); }

    // The program on the key script, with the round brilliant not yet saved
    // (or an empty stone) and the backup file in the test's directory.
    Program& start(const std::string& keys, bool brilliant = true)
    {
        start_headless(dir, keys);
        // A second start() in one test destroys the Program of the first, so a reference returned
        // earlier must not be used after it. Settings such as project_name have to be made after
        // start(), on the new Program.
        program = std::make_unique<Program>();
        if (brilliant)
            designs::round_brilliant(program->stone);
        // With 0 the commands that replace the design first ask whether to trash it, and the
        // script has to answer. The empty stone counts as saved, so O goes straight to its
        // chooser.
        program->stone.saved = brilliant ? 0 : 1;
        program->loop.backup_path = dir.file("ORLITH.BAK");
        connect_program(*program);
        redraw(program->stone, 1);
        return *program;
    }
    // One turn is one command together with the keys its questions and messages take, so count is
    // the number of commands in the script and not of keys. A command that leaves by an exception
    // cannot be run through here.
    void turns(int count)
    {
        for (int i = 0; i < count; i++)
            EXPECT_TRUE(command_turn(*program));
    }
    // Looks in a snapshot that the key script took on its way, for states that are gone once the
    // turn ends. The text has to be the whole field; a message too long for the prompt field is
    // searched for by its beginning instead.
    bool shows(const std::string& snapshot, const char* field, const std::string& text)
    {
        return read_file(dir.file(snapshot)).find(field_line(field, text)) != std::string::npos;
    }
    // Takes a snapshot at the time of the call, so it tells what the last turn left on the screen.
    // An empty text checks that the field is blank.
    bool shows_now(const char* field, const std::string& text)
    {
        return snapshot_text(dir).find(field_line(field, text)) != std::string::npos;
    }
};

TEST(BaseName, IsThePartAfterTheLastSeparator)
{
    // A slash, a backslash and the colon after a drive letter all count as separators. A path that
    // ends in one has an empty base name, as "dir/" shows.
    const std::pair<const char*, const char*> rows[] = {
        {"stone.orl", "stone.orl"},
        {"designs/oval/stone.orl", "stone.orl"},
        {"C:STONE.ORL", "STONE.ORL"},
        {"a:\\gems\\pear.orl", "pear.orl"},
        {"dir/", ""},
    };
    for (const auto& [path, base] : rows)
        EXPECT_EQ(base_name(path), base) << path;
}

TEST_F(FileCommands, SaveAsksTheNameOnceThenOnlyTheOverwriteQuestion)
{
    // Three turns: the first s asks for a name, the second has one and asks about overwriting, and
    // the third gets a bare Enter, which is not a yes.
    Program& p = start("sdesign.orl{Enter}{snap saved.txt}"
                       "s{snap over.txt}y{Enter}"
                       "s{Enter}");
    turns(1);
    EXPECT_EQ(p.stone.saved, 1);
    EXPECT_EQ(p.loop.project_name, "design.orl");
    // Kept to compare with twice: the confirmed overwrite of the same design has to give the same
    // bytes, and the declined one must leave them alone.
    const std::string saved = read_file(dir.file("design.orl"));
    EXPECT_FALSE(saved.empty());

    turns(1);
    EXPECT_TRUE(shows("saved.txt", "status", "Saved"));
    EXPECT_TRUE(shows("over.txt", "prompt", "Write over design.orl (y for yes)?"));
    EXPECT_TRUE(shows_now("status", "Saved"));
    EXPECT_EQ(read_file(dir.file("design.orl")), saved);

    // Enter at the overwrite question: nothing written, the name forgotten.
    clear_stone(p.stone);
    // The stone is now empty and marked unsaved, so a save that went ahead despite the bare Enter
    // would show both in the file's bytes and in the flag.
    p.stone.saved = 0;
    turns(1);
    EXPECT_EQ(p.loop.project_name, "");
    EXPECT_EQ(p.stone.saved, 0);
    EXPECT_EQ(read_file(dir.file("design.orl")), saved);
}

TEST_F(FileCommands, SaveAsShowsOnlyTheLastPartOfAPathAndChangeInProgressRefuses)
{
    fs::create_directory(dir.path / "gems");
    write_file(dir.file("gems/old.orl"), "old");
    // The typed path goes down into gems, while the question names old.orl alone. The answer n has
    // to leave the file's three letters as they are.
    Program& p = start("Sgems/old.orl{Enter}{snap over.txt}n{Enter}"
                       "s{snap change.txt}x");
    turns(1);
    EXPECT_TRUE(shows("over.txt", "prompt", "Write over old.orl (y for yes)?"));
    EXPECT_EQ(read_file(dir.file("gems/old.orl")), "old");

    // Gives s a name to save under, so that the refusal below cannot be mistaken for the question
    // for a name.
    p.loop.project_name = "gems/old.orl";
    // The refusal comes in place of the overwrite question, although the file exists; the x in the
    // script dismisses the message.
    p.loop.change_in_progress = 1;
    turns(1);
    EXPECT_TRUE(shows("change.txt", "prompt", "Change in progress <any key>"));
    EXPECT_EQ(read_file(dir.file("gems/old.orl")), "old");
}

TEST_F(FileCommands, OverwriteQuestionOnALongNameCanBeAnswered)
{
    // 43 characters, as many as "Project name?" takes.
    const std::string name = "brilliant-with-a-longer-table-and-crown.orl";
    write_file(dir.file(name), "old");
    Program& p = start("S" + name + "{Enter}{snap over.txt}y{Enter}");
    turns(1);
    // The name is shortened to 30 characters: its first 8, a tilde and its last 21. That leaves
    // the end of the question visible and room for the answer, while the file written is still the
    // one with the full name.
    EXPECT_TRUE(
        shows("over.txt", "prompt", "Write over brillian~r-table-and-crown.orl (y for yes)?"));
    EXPECT_TRUE(shows_now("status", "Saved"));
    EXPECT_EQ(p.stone.saved, 1);
    EXPECT_NE(read_file(dir.file(name)), "old");
}

TEST_F(FileCommands, RefusedTargetsAreReportedAndLeaveTheDesignAlone)
{
    fs::create_directory(dir.path / "sub");
    const std::pair<const char*, const char*> rows[] = {
        {"sub", "It's a directory"},
        {"missing/dir/x.txt", "Can't open output file"},
    };
    for (const auto& [target, message] : rows) {
        // Each row starts afresh with its own unsaved brilliant, so the second row does not depend
        // on what the first left behind. The x dismisses the message after the snapshot.
        Program& p = start(std::string("W") + target + "{Enter}{snap message.txt}x");
        const std::vector<Plane> before = planes_of(p.stone);
        turns(1);
        EXPECT_TRUE(shows("message.txt", "prompt", std::string(message) + " <any key>")) << target;
        EXPECT_EQ(planes_of(p.stone), before);
        EXPECT_EQ(p.stone.saved, 0);
        // A missing folder in the path is reported and not created.
        EXPECT_FALSE(fs::exists(dir.path / "missing"));
    }
}

TEST_F(FileCommands, WriteProtectedFileIsNotWrittenOver)
{
    TmpfsMount ro(dir.file("ro"), "size=64k");
    if (!ro.mounted)
        GTEST_SKIP() << "a read-only file system needs the right to mount one";
    // The file has to be there before the remount, since nothing can be put into the file system
    // after it.
    write_file(dir.file("ro/design.txt"), "old");
    ASSERT_TRUE(ro.make_read_only());
    // Root may write any file: only a read-only file system protects it.
    Program& p = start("Wro/design.txt{Enter}{snap message.txt}x"
                       "Sro/design.txt{Enter}{snap save.txt}x");
    turns(2);
    EXPECT_TRUE(shows("message.txt", "prompt", "Can't open: could be write protected <any key>"));
    EXPECT_TRUE(shows("save.txt", "prompt", "Can't open: could be write protected <any key>"));
    // S was given a name but could not write there, so the name is not taken over as the
    // project's.
    EXPECT_EQ(p.loop.project_name, "");
    EXPECT_EQ(read_file(dir.file("ro/design.txt")), "old");
}

TEST_F(FileCommands, FullDiskReportsAndKeepsTheOldFile)
{
    TmpfsMount full(dir.file("full"), "size=64k");
    if (!full.mounted)
        GTEST_SKIP() << "a full file system needs the right to mount one";
    // Both old files are written while there is still room. Only then does fill() use up the rest,
    // so that the commands' new data no longer fits.
    write_file(dir.file("full/design.txt"), "old design");
    write_file(dir.file("full/design.orl"), "old project");
    full.fill();

    Program& p =
        start("Wfull/design.txt{Enter}y{Enter}{snap error.txt}x{snap corrupt.txt}x"
              "sfull/design.orl{Enter}y{Enter}{snap save-error.txt}x{snap save-kept.txt}x");
    // One turn takes both messages of the failed write, each dismissed by an x: first the error,
    // then the word on what became of the old file.
    turns(1);
    EXPECT_TRUE(shows("error.txt", "prompt", "Error while writing file <any key>"));
    EXPECT_TRUE(shows("corrupt.txt", "prompt", "full/design.txt kept as it was <any key>"));
    EXPECT_TRUE(shows_now("status", "DISK FULL?"));
    EXPECT_EQ(read_file(dir.file("full/design.txt")), "old design");

    // A save that fails leaves the work unsaved, so that quitting still asks.
    turns(1);
    EXPECT_TRUE(shows("save-error.txt", "prompt", "Error writing file <any key>"));
    EXPECT_TRUE(shows("save-kept.txt", "prompt", "full/design.orl kept as it was <any key>"));
    EXPECT_TRUE(shows_now("status", "DISK FULL?"));
    EXPECT_EQ(p.stone.saved, 0);
    EXPECT_EQ(read_file(dir.file("full/design.orl")), "old project");
    // Counts what is in the folder: the two designs written above and what fill() put there. A
    // partly written temporary file left by either command would make it four.
    EXPECT_EQ(std::distance(fs::directory_iterator(full.path), fs::directory_iterator()), 3);
}

TEST_F(FileCommands, DeviceIsWrittenWithoutAQuestion)
{
    // /dev/full can be opened but fails each write for lack of space, and /dev/null takes
    // everything. Both exist, yet the script holds no y for an overwrite question. The xx
    // dismisses the two messages of the failed write, the last x the export's warning about its
    // precision.
    start("W/dev/full{Enter}{snap error.txt}xxE/dev/null{Enter}x");
    turns(1);
    EXPECT_TRUE(shows("error.txt", "prompt", "Error while writing file <any key>"));
    EXPECT_TRUE(shows_now("status", "DISK FULL?"));
    turns(1);
    EXPECT_TRUE(shows_now("status", "Exported"));
}

TEST_F(FileCommands, UnsavedWorkAnsweredNoKeepsEverything)
{
    // Open, read, import and new all throw the current design away, so each has to ask the same
    // question first.
    for (const char* key : {"O", "R", "M", "N"}) {
        Program& p = start(std::string(key) + "{snap question.txt}n{Enter}");
        const std::vector<Plane> before = planes_of(p.stone);
        turns(1);
        EXPECT_TRUE(shows("question.txt", "prompt", "Not saved. Trash old project (y for yes)?"))
            << key;
        EXPECT_EQ(planes_of(p.stone), before) << key;
        EXPECT_EQ(p.stone.saved, 0) << key;
        // No backup file yet means that the question comes before the command takes its backup: a
        // declined command does not disturb the state that undo goes back to.
        EXPECT_FALSE(fs::exists(dir.file("ORLITH.BAK"))) << key;
        EXPECT_TRUE(shows_now("prompt", "")) << key;  // still in graphics mode
    }
}

TEST_F(FileCommands, NewKeepsTheProjectNameAndUndoBringsTheDesignBack)
{
    // The y answers the question about unsaved work, and the u in the second turn takes the N
    // back.
    Program& p = start("Ny{Enter}u");
    p.loop.project_name = "oval.orl";
    const std::vector<Plane> before = planes_of(p.stone);
    turns(1);
    EXPECT_EQ(p.stone.facet_count, 0);
    // An empty design has nothing to lose, so N marks it saved and a following command would not
    // ask.
    EXPECT_EQ(p.stone.saved, 1);
    EXPECT_EQ(p.loop.project_name, "oval.orl");
    turns(1);
    EXPECT_EQ(planes_of(p.stone), before);
}

TEST_F(FileCommands, OpenThroughTheChooser)
{
    Stone brilliant;
    designs::round_brilliant(brilliant);
    ASSERT_EQ(save_project(brilliant, dir.file("brilliant.orl")), 0);
    write_file(dir.file("notes.txt"), "not a project");

    // The empty stone counts as saved, so neither O asks about trashing it and the script needs no
    // y. In the chooser one Down reaches the first file, here the single one that fits the file
    // spec.
    Program& p = start("O{Esc}O{snap chooser.txt}{Down}{Enter}", false);
    turns(1);  // Esc in the chooser: nothing chosen
    EXPECT_EQ(p.stone.facet_count, 0);
    EXPECT_EQ(p.loop.project_name, "");
    EXPECT_TRUE(shows_now("prompt", ""));

    turns(1);
    const std::string chooser = read_file(dir.file("chooser.txt"));
    EXPECT_NE(chooser.find("Open a Project;  File spec: "), std::string::npos);
    // The text file lies in the same directory but does not match the file spec, so it is not
    // offered.
    EXPECT_EQ(chooser.find("notes.txt"), std::string::npos);
    EXPECT_EQ(planes_of(p.stone), planes_of(brilliant));
    EXPECT_EQ(p.loop.project_name, "brilliant.orl");
    EXPECT_EQ(p.stone.saved, 1);
    // The backup holds the design from before, for undo.
    Stone backup;
    restore_project(backup, dir.file("ORLITH.BAK"));
    EXPECT_EQ(backup.facet_count, 0);
}

// Each the only file its chooser lists; a symmetry question after M would
// find the script run out.
TEST_F(FileCommands, OpenAndImportRefuseAFileTheyCannotReadAndKeepTheDesign)
{
    const struct {
        const char* command;
        const char* name;
        const char* bytes;
        const char* message;
    } files[] = {
        {"O", "empty.orl", "", "fread() error in restore() <any key>"},
        {"M", "mesh.G3D", "# Orlith x\nv 1 2 3\nf 1//1 2//1 3//1\n",
         "1: Not a GDP3DA file <any key>"},
    };
    std::string keys;
    for (const auto& file : files) {
        write_file(dir.file(file.name), file.bytes);
        // The y answers the question about unsaved work, which comes up again for the second file
        // because a refused one leaves the design unsaved. Both snapshots go to the same name, so
        // each has to be checked before the next turn overwrites it.
        keys += std::string(file.command) + "y{Enter}{Down}{Enter}{snap refused.txt}x";
    }
    Program& p = start(keys);
    const auto before = planes_of(p.stone);
    for (const auto& file : files) {
        turns(1);
        EXPECT_TRUE(shows("refused.txt", "prompt", file.message)) << file.name;
        EXPECT_EQ(planes_of(p.stone), before) << file.name;
        EXPECT_EQ(p.loop.project_name, "") << file.name;
        EXPECT_EQ(p.stone.saved, 0) << file.name;
    }
}

// Each in turn the only file the chooser lists.
TEST_F(FileCommands, OpenReadsOnlyABinaryProjectAndKeepsTheDesignOtherwise)
{
    const struct {
        const char* name;
        // A std::string and not a plain pointer, because one entry contains zero bytes. That entry
        // also passes the length 4 for its count, as a bare literal would end at the first zero.
        std::string bytes;
        const char* message;
    } files[] = {
        {"text.orl", "g 64 0\ny 8 y\na 41 i 0 G 1\n", "text.orl is a text project: read it with R"},
        {"gdp.orl", "1,1,4,0,0\n0,64\n", "gdp.orl is a GDP3DA file: import it with M"},
        {"out.obj",
         "Orlith x" + std::string(72, ' ') + std::string("\x01\0\0\0", 4) + std::string(50, '\x7f'),
         "Invalid facet plane in restore()"},
        {"mesh.obj", "# Orlith x\nv 1 2 3\ng t1_1\nf 1//1 2//1 3//1\n",
         "Not a design file: mesh.obj"},
    };
    std::string keys;
    for (size_t i = 0; i < std::size(files); i++)
        keys += "Oy{Enter}{Down}{Enter}{snap open" + std::to_string(i) + ".txt}x";
    Program& p = start(keys);
    // With a name already set, the check below shows that a refused file does not replace it with
    // its own; an empty name would only show that none was set.
    p.loop.project_name = "mine.orl";
    const auto before = planes_of(p.stone);
    for (size_t i = 0; i < std::size(files); i++) {
        // Written just before its turn, and removed at the end of the pass. Left in place it would
        // be listed beside the next file, and the single Down of the script could land on the
        // wrong one.
        write_file(dir.file(files[i].name), files[i].bytes);
        turns(1);
        const std::string snap = "open" + std::to_string(i) + ".txt";
        EXPECT_TRUE(shows(snap, "prompt", std::string(files[i].message) + " <any key>"))
            << read_file(dir.file(snap));
        EXPECT_EQ(planes_of(p.stone), before) << files[i].name;
        EXPECT_EQ(p.loop.project_name, "mine.orl") << files[i].name;
        EXPECT_EQ(p.stone.saved, 0) << files[i].name;
        fs::remove(dir.file(files[i].name));
    }
}

TEST_F(FileCommands, ReadTakesOnlyATextProjectAndEscStopsItsPauses)
{
    Stone brilliant;
    designs::round_brilliant(brilliant);
    ASSERT_EQ(save_project(brilliant, dir.file("design.orl")), 0);
    write_file(dir.file("design.txt"), "g 64 0\ny 8 y\na -41 i 0 Z -0.9\na 41 i 0 Z 0.9\n");
    write_file(dir.file("mesh.obj"), "# Orlith x\nv 1 2 3\ng t1_1\nf 1//1 2//1 3//1\n");
    // Three reads, each with a y because the refused ones before it leave the brilliant in place
    // and unsaved. In the last, x passes the first line shown and Esc comes at the second.
    Program& p = start("Ry{Enter}design.orl{Enter}{snap binary.txt}x"
                       "Ry{Enter}mesh.obj{Enter}{snap mesh.txt}x"
                       "Ry{Enter}design.txt{Enter}{snap line.txt}x{Esc}");
    const auto before = planes_of(p.stone);
    turns(1);
    EXPECT_TRUE(shows("binary.txt", "prompt", "Not a text project: design.orl <any key>"));
    EXPECT_EQ(planes_of(p.stone), before);
    EXPECT_EQ(p.stone.saved, 0);
    turns(1);
    EXPECT_TRUE(shows("mesh.txt", "prompt", "Not a design file: mesh.obj <any key>"));
    EXPECT_EQ(planes_of(p.stone), before);
    EXPECT_EQ(p.stone.saved, 0);

    // Time-lapse on: every line waits for a key; Esc there ends the read.
    EXPECT_THROW(command_turn(*program), Interrupted);
    // The snapshot has the first line of design.txt, so the read had begun and was stopped on its
    // way, unlike the two refused files above.
    EXPECT_TRUE(shows("line.txt", "prompt", "g 64 0 <any key>"));
    // The exception left the turn half done, and here the test itself has to do what follows an
    // interrupt: put back the design that was backed up before the read.
    restore_backup(p);
    EXPECT_EQ(planes_of(p.stone), before);
}

TEST_F(FileCommands, OpenTakesTheFileClickedInTheChooser)
{
    // a.orl .. e.orl with 3 .. 7 facets, in text rows 4 .. 8 of 16 pixels.
    const std::string names = "abcde";
    std::string keys;
    for (size_t i = 0; i < names.size(); i++) {
        Stone stone;
        // Cutting once at symmetry n gives n facets, so the facet count tells which of the five
        // files was really opened, apart from its name.
        stone.symmetry = int16_t(3 + i);
        designs::cut_through(stone, -41, 0, 1, 0);
        ASSERT_EQ(save_project(stone, dir.file(names.substr(i, 1) + ".orl")), 0);
        // The click goes to the middle of a text row: for a.orl y is 16 * 4 - 8 = 56, within row 4
        // at 48 to 63, and for e.orl it is 16 * 8 - 8 = 120.
        keys += "O{click 44 " + std::to_string(16 * (4 + i) - 8) + "}";
    }
    // No y is needed between the opens: the first stone is empty, and after that each opened
    // design counts as saved.
    Program& p = start(keys, false);
    for (size_t i = 0; i < names.size(); i++) {
        turns(1);
        EXPECT_EQ(p.loop.project_name, names.substr(i, 1) + ".orl");
        EXPECT_EQ(p.stone.facet_count, int(3 + i));
    }
}

TEST_F(FileCommands, WriteAndReadTheTextProject)
{
    fs::create_directory(dir.path / "sub");
    // W leaves the design unsaved, so N still needs its y. After N the stone is empty and saved,
    // and the four reads that follow ask nothing.
    Program& p = start("Wdesign.txt{Enter}Ny{Enter}Rnosuch.txt{Enter}{snap missing.txt}x"
                       "Rsub{Enter}{snap directory.txt}xR/dev/zero{Enter}{snap device.txt}x"
                       "Rdesign.txt{Enter}");
    p.stone.time_lapse = 0;  // with it on, every line read is shown as a message
    // Count and expected text are both taken before the first turn, because N empties the stone in
    // the second.
    const size_t facets = planes_of(p.stone).size();
    const std::string expected =
        written_by(dir, [&](std::FILE* f) { write_text_project(p.stone, f); });
    turns(1);
    EXPECT_TRUE(shows_now("status", "Written"));
    EXPECT_EQ(p.stone.saved, 0);  // W does not save the design
    EXPECT_EQ(read_file(dir.file("design.txt")), expected);

    // N and the three reads that are refused: a missing file, a directory and a device.
    turns(4);
    EXPECT_TRUE(shows("missing.txt", "prompt", "Cannot open nosuch.txt <any key>"));
    EXPECT_TRUE(shows("directory.txt", "prompt", "Cannot open sub <any key>"));
    // A device would be read for ever.
    EXPECT_TRUE(shows("device.txt", "prompt", "Cannot open /dev/zero <any key>"));
    EXPECT_EQ(p.stone.facet_count, 0);

    turns(1);
    EXPECT_EQ(planes_of(p.stone).size(), facets);
    EXPECT_EQ(p.stone.saved, 1);
}

TEST_F(FileCommands, WriteRefusesValuesOutOfRangeAndLeavesTheFile)
{
    write_file(dir.file("design.txt"), "kept");
    Program& p = start("Wdesign.txt{Enter}y{Enter}{snap refused.txt}x");
    // A single NaN has the whole write refused. It is noticed after the overwrite question was
    // answered with y, and still the old file has to stay.
    p.stone.last->c = std::nan("");
    turns(1);
    // The prompt field shows as much of the message as fits.
    EXPECT_NE(read_file(dir.file("refused.txt"))
                  .find("prompt: Cannot write design.txt: the design has values out of ra"),
              std::string::npos);
    EXPECT_EQ(read_file(dir.file("design.txt")), "kept");
    // The status must not claim a success next to the refusal.
    EXPECT_FALSE(shows("refused.txt", "status", "Written"));
}

TEST_F(FileCommands, ListToAFileAsksTheIndentOnlyOnce)
{
    fs::create_directory(dir.path / "sub");
    // Four lists: into a directory, with an indent out of range, with the default indent, and one
    // for which no indent is typed since the third has settled it.
    Program& p = start("Lsub{Enter}x"
                       "Lhuge.lst{Enter}99999999999{Enter}{snap huge.txt}x"
                       "Lone.lst{Enter}{snap indent.txt}{Enter}"
                       "Ltwo.lst{Enter}");
    p.loop.project_name = "brilliant.orl";
    p.stone.saved = 1;
    turns(1);  // no file to list into: the indent is not asked yet
    // -999 is the value while no indent has been accepted, and as long as it stands the next L
    // asks.
    EXPECT_EQ(p.loop.list_indent, -999);

    // A huge indent would be kept for the whole run: it lists nothing.
    turns(1);
    EXPECT_TRUE(shows("huge.txt", "prompt", "Out of range (-200 to 200) <any key>"));
    EXPECT_EQ(p.loop.list_indent, -999);
    // The file name is typed before the indent, yet the file is not created until the indent has
    // been accepted.
    EXPECT_FALSE(fs::exists(dir.path / "huge.lst"));

    turns(1);
    EXPECT_TRUE(shows("indent.txt", "prompt", "# columns to indent (-8 for Tavrel) [8]?"));
    // A bare Enter takes the default shown in brackets, and the value stays for the lists after
    // it.
    EXPECT_EQ(p.loop.list_indent, 8);
    EXPECT_TRUE(shows_now("status", "Listed"));
    const std::string expected =
        written_by(dir, [&](std::FILE* f) { write_listing(p.stone, f, "brilliant.orl", 8); });
    EXPECT_EQ(read_file(dir.file("one.lst")), expected);

    turns(1);
    EXPECT_EQ(read_file(dir.file("two.lst")), expected);
    EXPECT_EQ(p.stone.saved, 1);
}

TEST_F(FileCommands, ExportThenImportThroughTheChooser)
{
    // The first turn ends with the x that dismisses the warning about precision. The second picks
    // the exported file in the chooser and takes the default symmetry with Enter.
    Program& p = start("Edesign.L3D{Enter}{snap warned.txt}xM{snap chooser.txt}{Down}{Enter}{snap "
                       "symmetry.txt}{Enter}");
    // Marked as saved so that M does not ask about trashing the design, for which the script has
    // no answer.
    p.stone.saved = 1;
    const size_t facets = planes_of(p.stone).size();
    const std::string expected = written_by(dir, [&](std::FILE* f) { write_gdp3da(p.stone, f); });
    turns(1);
    EXPECT_TRUE(shows_now("status", "Exported"));
    EXPECT_EQ(read_file(dir.file("design.L3D")), expected);
    // The file's 8 digits cannot hold this design's corners to 1e-9 of the width.
    EXPECT_NE(read_file(dir.file("warned.txt"))
                  .find("prompt: GDP3DA keeps 8 significant digits: corners move by up to"),
              std::string::npos);

    // Emptied between the two commands, so the facets counted at the end can only come from the
    // file.
    clear_stone(p.stone);
    turns(1);
    EXPECT_NE(read_file(dir.file("chooser.txt")).find("L&S Import;  File spec: "),
              std::string::npos);
    EXPECT_TRUE(shows("symmetry.txt", "prompt", "Degree of radial symmetry?"));
    EXPECT_EQ(planes_of(p.stone).size(), facets);
    EXPECT_EQ(p.stone.saved, 1);
}

TEST_F(FileCommands, ListOnTheScreenWaitsForAKeyAndRedraws)
{
    // How many pages the listing fills is not fixed here. The script has six pairs of a snapshot
    // and a key, and those the listing does not use are left over.
    std::string keys = "l";
    for (int i = 0; i < 6; i++)
        keys += "{snap page" + std::to_string(i) + ".txt}x";
    Program& p = start(keys);
    p.loop.project_name = "brilliant.orl";
    turns(1);
    EXPECT_NE(read_file(dir.file("page0.txt")).find("brilliant.orl"), std::string::npos);
    bool asked = false;
    // Stops at the first page with the closing line, so snapshots that were never taken are not
    // looked for.
    for (int i = 0; i < 6 && !asked; i++)
        asked = read_file(dir.file("page" + std::to_string(i) + ".txt"))
                    .find("Press any key to redraw stone.") != std::string::npos;
    EXPECT_TRUE(asked);
    EXPECT_TRUE(shows_now("prompt", ""));  // graphics mode again
}

TEST(FileCommandsRun, QuitAsksAfterAFailedSaveButNotAfterAGoodOne)
{
    // The first Enter dismisses the start-up notice; then one cut is made at angle 41 and index 0,
    // so that there is work to lose when Q comes.
    const std::string cut = "{Enter}a41{Enter}i0{Enter}";
    TempDir saved;
    const ProgramRun good = run_orlith(saved, cut + "Sgem.orl{Enter}Q");
    EXPECT_EQ(good.status, 0) << good.errors;  // a question would have run the script out
    EXPECT_TRUE(fs::exists(saved.file("gem.orl")));

    TempDir failed;
    // The xx dismisses the two messages of the failed save. Had it marked the design as saved, Q
    // would have left without the question that the second snapshot is checked for.
    const ProgramRun bad =
        run_orlith(failed, cut + "S/dev/full{Enter}xx{snap status.txt}Q{snap quit.txt}y{Enter}");
    // Quitting with a y despite unsaved work is still an ordinary end of the program, with exit
    // status 0.
    EXPECT_EQ(bad.status, 0) << bad.errors;
    EXPECT_NE(read_file(failed.file("status.txt")).find(field_line("status", "DISK FULL?")),
              std::string::npos);
    EXPECT_NE(read_file(failed.file("quit.txt"))
                  .find(field_line("prompt", "Not saved. Quit anyway (y for yes)?")),
              std::string::npos);
}

}  // namespace
