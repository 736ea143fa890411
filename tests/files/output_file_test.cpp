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
