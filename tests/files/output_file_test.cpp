// Output files interrupted: the temporary file beside the target goes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "files/files.h"

namespace {

// Gives each test an empty directory of its own, so that files() counts exactly what the output
// functions left there.
struct OutputDir : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        char pattern[] = "/tmp/orlith-output-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    int files() const
    {
        // The directory iterator passes over . and .. but counts hidden names, so a temporary file
        // counts whatever it is called.
        return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir), {}));
    }
};

// The bytes replace the target only when every one of them arrived.
TEST_F(OutputDir, FinishOutputSaysHowTheWriteEnded)
{
    struct Case {
        const char* path;  // in dir unless absolute
        int result;
    } cases[] = {
        {"design.bin", WRITE_DONE},
        {"missing/design.bin", WRITE_NOT_OPENED},
        {"/dev/full", WRITE_FAILED},
    };
    for (const Case& c : cases) {
        const std::string path = c.path[0] == '/' ? c.path : dir + "/" + c.path;
        OutputFile out = open_output(path);
        EXPECT_EQ(finish_output(out, std::string(100000, 'x')), c.result) << c.path;
        EXPECT_EQ(out.stream, nullptr) << c.path;
    }
    EXPECT_EQ(std::filesystem::file_size(dir + "/design.bin"), 100000u);
    EXPECT_EQ(files(), 1);
}

TEST_F(OutputDir, CleanUpRemovesThePartialFileAndTheOutputFails)
{
    OutputFile out = open_output(dir + "/design.bin");
    ASSERT_NE(out.stream, nullptr);
    std::fputs("half a design", out.stream);
    EXPECT_EQ(files(), 1);
    // The stream is still open here. The file goes from the directory first, and close_output must
    // then return 1 without bringing the target into being.
    remove_partial_output();
    EXPECT_EQ(files(), 0);
    EXPECT_EQ(close_output(out), 1);
    EXPECT_EQ(files(), 0);
    remove_partial_output();  // nothing open: nothing to do
}

TEST_F(OutputDir, AbandonedOutputLeavesTheTargetAndTheSignalsAsTheyWere)
{
    const std::string target = dir + "/design.bin";
    std::FILE* old = std::fopen(target.c_str(), "w");
    std::fputs("old", old);
    std::fclose(old);
    // SIG_IGN differs from the default, so finding it again afterwards shows that the earlier
    // setting was put back and not just reset.
    struct sigaction before = {};
    before.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &before, nullptr);

    OutputFile out = open_output(target);
    ASSERT_NE(out.stream, nullptr);
    abandon_output(out);
    EXPECT_EQ(out.stream, nullptr);
    EXPECT_EQ(files(), 1);
    struct sigaction after = {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    // Signal settings belong to the whole process, and the later tests need SIGTERM to kill.
    signal(SIGTERM, SIG_DFL);
}

TEST_F(OutputDir, SignalsDuringAWriteLeaveNoPartialFile)
{
    // The write runs in a child process. If raise() returned, _Exit(0) would end the child
    // normally and the KilledBySignal check would fail.
    for (int signal_number : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                OutputFile out = open_output(dir + "/design.bin");
                std::fputs("half a design", out.stream);
                std::raise(signal_number);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal_number), "");
        EXPECT_EQ(files(), 0) << signal_number;
    }
    // After a complete write the signals do what they did before.
    OutputFile out = open_output(dir + "/design.bin");
    ASSERT_EQ(close_output(out), 0);
    // The finished file must outlive the signal, hence one file below.
    EXPECT_EXIT(std::raise(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(files(), 1);
}

// SIGTERM at a moment of chance in a child that opens and closes outputs
// without end: whenever it lands, no temporary file is left.
TEST_F(OutputDir, SigtermAtAnyMomentLeavesNoPartialFile)
{
    std::mt19937 chance(18);
    for (int run = 0; run < 300; run++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                OutputFile out = open_output(dir + "/design.bin");
                abandon_output(out);
            }
        }
        // Waits 200 to 2199 microseconds. The fixed seed repeats the delays, not the exact moment
        // the signal lands.
        usleep(200 + chance() % 2000);
        kill(child, SIGTERM);
        int status = 0;
        // The child must be dead before the files are counted, as a live one keeps making new
        // ones.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(files(), 0) << "after run " << run;
    }
}

}  // namespace

namespace {

std::string read_all(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return "(missing)";
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

// A link out.txt in a folder others may write, to a file of the user's
// elsewhere, existing or not yet: followed as the system's protected-links
// rule would follow it, else refused with nothing written anywhere.
TEST_F(OutputDir, LinksInASharedStickyFolderAreFollowedOnlyAsTheSystemWould)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "links of another user need root to chown them";
    constexpr uid_t OTHER = 4242;  // a user the test runs as never is
    struct Case {
        mode_t folder_mode;
        uid_t folder_owner, link_owner;
        bool followed;
    };
    const Case cases[] = {
        {01777, 0, 0, true},          // the user's own link
        {01777, 0, OTHER, false},     // planted by another user
        {01777, OTHER, OTHER, true},  // the folder's owner's
        {00777, 0, OTHER, true},      // no sticky bit: the rule does not apply
        {01775, OTHER, 0, true},      // not world-writable: the same
    };
    const std::string shared = dir + "/shared", own = dir + "/own";
    for (const Case& c : cases) {
        for (bool existing : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << std::oct << c.folder_mode << std::dec << " owner " << c.folder_owner
                         << " link " << c.link_owner << (existing ? " existing" : " dangling"));
            std::filesystem::remove_all(shared);
            std::filesystem::remove_all(own);
            ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
            ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
            const std::string victim = own + "/design.txt", link = shared + "/out.txt";
            if (existing) {
                std::FILE* file = std::fopen(victim.c_str(), "w");
                std::fputs("the user's design", file);
                std::fclose(file);
            }
            ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
            ASSERT_EQ(chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
            ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);

            OutputFile out = open_output(link);
            if (c.followed) {
                ASSERT_NE(out.stream, nullptr);
                std::fputs("written", out.stream);
                EXPECT_EQ(close_output(out), 0);
                EXPECT_EQ(read_all(victim), "written");
            } else {
                EXPECT_EQ(out.stream, nullptr);
                EXPECT_EQ(out.opening, OUTPUT_FOREIGN_LINK);
                EXPECT_EQ(open_failure_text(out, "out.txt"),
                          "out.txt is a link owned by another user");
                EXPECT_EQ(read_all(victim), existing ? "the user's design" : "(missing)");
            }
            // Only the link in the shared folder, only the design beside it.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1);
            EXPECT_LE(std::distance(std::filesystem::directory_iterator(own), {}), 1);
            EXPECT_TRUE(std::filesystem::is_symlink(link));
        }
    }
}

// A signal ignored when the program started (a script's "cmd &") does
// nothing during a write either: the write is whole, the signal still ignored.
TEST_F(OutputDir, IgnoredSignalsDoNotStopAWrite)
{
    const std::string target = dir + "/design.bin";
    for (int signal_number : {SIGINT, SIGTERM}) {
        signal(signal_number, SIG_IGN);
        OutputFile out = open_output(target);
        ASSERT_NE(out.stream, nullptr);
        std::fputs("half", out.stream);
        std::raise(signal_number);
        std::fputs(" and the rest", out.stream);
        EXPECT_EQ(close_output(out), 0) << signal_number;
        EXPECT_EQ(read_all(target), "half and the rest") << signal_number;
        struct sigaction after = {};
        sigaction(signal_number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_IGN) << signal_number;
        signal(signal_number, SIG_DFL);
    }
}

TEST(Printable, EscapesControlCharactersOnly)
{
    const std::pair<std::string, std::string> rows[] = {
        {"/home/ann/stones", "/home/ann/stones"},
        {"a\nb", "a\\x0ab"},
        {"tab\there\r", "tab\\x09here\\x0d"},
        {"del\x7f", "del\\x7f"},
        {"\xc3\xa9meraude", "\xc3\xa9meraude"},  // UTF-8 kept
        {"", ""},
    };
    for (const auto& [text, shown] : rows)
        EXPECT_EQ(printable(text), shown);
}

}  // namespace
