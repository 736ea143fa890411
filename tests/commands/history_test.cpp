// Ctrl+Z and Ctrl+Y through the states the backup took: end to end on key
// scripts, and the history's limit and restart in process.

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "tests/support/program_run.h"

namespace {

struct Step {
    const char* keys;    // typed after the steps before
    const char* status;  // the status field then; nullptr: not checked
    const char* cut;     // the cut field then
};

// Runs the steps as one script, a snapshot after each, and checks the
// fields; the round brilliant's text project is at hand to read.
void expect_steps(const std::vector<Step>& steps)
{
    TempDir dir;
    write_file(dir.file("brilliant.txt"),
               read_file(ORLITH_SOURCE_DIR "/examples/round-brilliant.txt"));
    std::string script = "{Enter}";
    for (size_t i = 0; i < steps.size(); i++)
        script += std::string(steps[i].keys) + "{snap " + std::to_string(i) + ".txt}";
    const ProgramRun run = run_orlith(dir, script + "Qy{Enter}");
    ASSERT_EQ(run.status, 0) << run.errors;
    std::string typed;
    for (size_t i = 0; i < steps.size(); i++) {
        typed += steps[i].keys;
        const std::string shown = read_file(dir.file(std::to_string(i) + ".txt"));
        if (steps[i].status) {
            EXPECT_NE(shown.find(field_line("status", steps[i].status)), std::string::npos)
                << "after " << typed << "\n"
                << shown;
        }
        EXPECT_NE(shown.find(field_line("cut", steps[i].cut)), std::string::npos)
            << "after " << typed << "\n"
            << shown;
    }
}

constexpr const char* PAVILION = "a-41{Enter}i0{Enter}";
constexpr const char* GIRDLE = "a90{Enter}i0{Enter}q0{Enter}1{Enter}0{Enter}y{Enter}";

TEST(History, StepsBackAndForwardOverCutsAndADelete)
{
    expect_steps({
        {PAVILION, nullptr, "8 facets"},
        {GIRDLE, nullptr, "16 facets"},
        {"{move 540 330}k", nullptr, "15 facets"},  // a pavilion main in BOTTOM
        {"{Ctrl+Z}", "Step 3 of 4", "16 facets"},
        {"{Ctrl+Z}", "Step 2 of 4", "8 facets"},
        {"{Ctrl+Z}", "Step 1 of 4", "0 facets"},
        {"{Ctrl+Z}", "Step 1 of 4", "0 facets"},  // nothing older
        {"{Ctrl+Y}{Ctrl+Y}", "Step 3 of 4", "16 facets"},
        {"{Ctrl+Y}", "Step 4 of 4", "15 facets"},
        {"{Ctrl+Y}", "Step 4 of 4", "15 facets"},  // nothing newer
        // u undoes the last step, once, as it undoes one command; what it
        // undid is a step back again.
        {"u", nullptr, "16 facets"},
        {"u", nullptr, "16 facets"},
        {"{Ctrl+Z}", "Step 4 of 5", "15 facets"},
    });
}

TEST(History, NewWorkDropsTheStepsAheadAndANewDesignOrAReadStartsAgain)
{
    expect_steps({
        {PAVILION, nullptr, "8 facets"},
        {GIRDLE, nullptr, "16 facets"},
        // A read stopped by Esc starts no new history.
        {"Ry{Enter}brilliant.txt{Enter}{Esc}", nullptr, "16 facets"},
        {"{Ctrl+Z}", "Step 2 of 3", "8 facets"},
        {"{Ctrl+Z}", "Step 1 of 3", "0 facets"},
        {"a-43{Enter}i0{Enter}", nullptr, "8 facets"},
        {"{Ctrl+Y}", "Step 2 of 2", "8 facets"},  // the girdle's step was dropped
        {GIRDLE, nullptr, "16 facets"},
        // The design before N is one step back, and the only one.
        {"Ny{Enter}", nullptr, "0 facets"},
        {"{Ctrl+Z}", "Step 1 of 2", "16 facets"},
        {"{Ctrl+Z}", "Step 1 of 2", "16 facets"},
        {"{Ctrl+Y}", "Step 2 of 2", "0 facets"},
        {"tRbrilliant.txt{Enter}", nullptr, "73 facets"},
        {"{Ctrl+Z}", "Step 1 of 2", "0 facets"},
        {"{Ctrl+Y}", "Step 2 of 2", "73 facets"},
    });
}

// Esc quits at once only where nothing would be lost: an empty stone that
// Ctrl+Z stepped back to still has the work ahead of it.
TEST(History, QuitAsksWhileWorkIsOnlyInTheHistory)
{
    struct Case {
        std::string keys;  // typed before Esc
        bool asks;
    } cases[] = {
        {"", false},
        {std::string(PAVILION) + "{Ctrl+Z}", true},
        {std::string(PAVILION) + "{Ctrl+Z}{Ctrl+Y}", true},
        {std::string(PAVILION) + "Ny{Enter}", false},  // the work was given up
    };
    for (const Case& c : cases) {
        TempDir dir;
        const ProgramRun run = run_orlith(dir, "{Enter}" + c.keys + "{Esc}{snap q.txt}y{Enter}");
        ASSERT_EQ(run.status, 0) << c.keys << "\n" << run.errors;
        const bool asked = read_file(dir.file("q.txt"))
                               .find(field_line("prompt", "Not saved. Quit anyway (y for yes)?")) !=
                           std::string::npos;
        EXPECT_EQ(asked, c.asks) << c.keys;
    }
}

TEST(History, KeepsTheLatestStatesUpToItsLimit)
{
    History history;
    for (int i = 0; i < 250; i++)
        history_record(history, "state " + std::to_string(i));
    history_record(history, "state 249");  // the same state again is not a step
    ASSERT_EQ(history.states.size(), HISTORY_LIMIT);
    EXPECT_EQ(history.states.front(), "state 50");
    EXPECT_EQ(history.states.back(), "state 249");
    EXPECT_EQ(history.shown, HISTORY_LIMIT);
    history_restart(history);
    ASSERT_EQ(history.states.size(), 1u);
    EXPECT_EQ(history.states.front(), "state 249");
    EXPECT_EQ(history.shown, 1u);
}

}  // namespace
