// orlith-tool optimise as a user runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/tool_run.h"

using json = nlohmann::json;

// Each evaluation takes some twenty times as long under the address sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define SLOW_EVALUATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through the macro tested first. The
// test of __has_feature is nested because a preprocessor without it could not parse the call, even
// behind a defined() in the same condition.
#define SLOW_EVALUATIONS 1
#endif
#endif

namespace {

// Strings at namespace scope are built in the order they are defined, so SOURCE must stay above
// CLASSIC, which is joined from it.
const std::string SOURCE = ORLITH_SOURCE_DIR;
const std::string CLASSIC = SOURCE + "/examples/srb-classic.txt";
const std::string FIXTURE_DIR = FIXTURES;
// A quick search: few evaluations on small frames, which tell see_through
// too coarsely to hold the candidates judged on large ones to the start's.
const std::string QUICK =
    " --evaluations 24 --starts 2 --size 32 --tilt 0,20 --see-through-slack 100";

// Checks the report against itself and against the disk: the budget is spent in full, the merit
// can be worked out again from the mean figures, and the best and each listed candidate have a
// file.
TEST_F(Tool, OptimisePrintsTheSearchAndWritesTheCandidates)
{
    std::string out = in_dir("best.txt"), candidates = in_dir("more");
    Result run = tool("optimise " + CLASSIC + " " + out + QUICK + " --candidates " + candidates);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");  // no progress line: standard error is no terminal
    json j = json::parse(run.out);
    for (const char* key :
         {"merit_terms", "tilts", "range", "seed", "start", "best", "candidates", "evaluations",
          "refused", "seconds", "on_bound", "stopped", "write_errors"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["evaluations"], 24);
    // Refused designs are counted within the evaluations, not on top of them, so the budget bounds
    // them too.
    EXPECT_LE(j["refused"].get<int>(), 24);
    EXPECT_EQ(j["stopped"], false);
    EXPECT_EQ(j["write_errors"], json::array());
    EXPECT_EQ(j["tilts"], json::parse("[0.0, 20.0]"));
    for (const char* design : {"start", "best"}) {
        json d = j[design];
        EXPECT_EQ(d["angles"].size(), 5u) << design;  // every sloped tier but the table and girdle
        EXPECT_EQ(d["figures"]["tilts"].size(), 2u);
        EXPECT_TRUE(d["figures"]["mean"].contains("iso"));
        const json& mean = d["figures"]["mean"];
        // With no --merit given, the merit is iso + cos - 2 * see_through, over the means of the
        // searched tilts. Means of 80, 70 and 5 would give 80 + 70 - 10 = 140.
        EXPECT_NEAR(d["merit"].get<double>(),
                    mean["iso"].get<double>() + mean["cos"].get<double>() -
                        2 * mean["see_through"].get<double>(),
                    1e-9);
    }
    // An empty candidate list fails here as well: index 0 then yields a null, and reading that as
    // a double throws.
    EXPECT_GE(j["best"]["merit"].get<double>(), j["candidates"][0]["merit"].get<double>());
    EXPECT_TRUE(std::filesystem::exists(out));
    // The files are numbered from 1 while the JSON array counts from 0, hence the loop up to and
    // including the size.
    for (size_t k = 1; k <= j["candidates"].size(); k++)
        EXPECT_TRUE(
            std::filesystem::exists(candidates + "/candidate-" + std::to_string(k) + ".txt"))
            << k;
    // The file is read back through the tool, so this also shows that it parses and that no facet
    // was lost when the angles moved.
    json written = info(out);
    EXPECT_EQ(written["facet_count"], 73);
}

// The best design's angles end on the grid (continuous with --step 0), and
// its gap and figures are those of the file written.
TEST_F(Tool, OptimiseReportsTheDesignItWrote)
{
    // Both steps run on the same design and write the same path, so the second run also replaces
    // an existing file.
    for (double step : {0.0, 0.1}) {
        SCOPED_TRACE(step);
        std::string out = in_dir("best.txt");
        // Head-less, for a budget this small finds nothing better under a head.
        Result run = tool("optimise " + CLASSIC + " " + out + QUICK +
                          " --head 0 --range 1.37 --step " + std::to_string(step));
        ASSERT_EQ(run.status, 0) << run.err;
        json best = json::parse(run.out)["best"];
        bool on_grid = true;
        for (const json& tier : best["angles"]) {
            // In tenths of a degree a grid angle is a whole number: 41.3 gives 413, while 41.3217
            // gives 413.217 and misses by 0.217. The tolerance is for tenths that have no exact
            // binary form.
            double tenths = tier["angle"].get<double>() * 10;
            on_grid = on_grid && std::fabs(tenths - std::round(tenths)) < 1e-9;
        }
        // The two steps ask for different things: at 0.1 all the angles must lie on the grid, at 0
        // a single one off it is enough.
        EXPECT_EQ(on_grid, step > 0) << best["angles"];
        json written = info(out);
        EXPECT_DOUBLE_EQ(best["largest_gap"].get<double>(),
                         written["largest_meet_gap"].get<double>());
        EXPECT_LT(best["largest_gap"].get<double>(), 1e-6);  // the design's own is 8e-8
        // The tilts repeat those in QUICK, so that index 1 below is 20 degrees in both reports.
        Result optics = tool("optics " + out + " --tilt 0,20");
        ASSERT_EQ(optics.status, 0) << optics.err;
        EXPECT_DOUBLE_EQ(best["figures"]["tilts"][1]["iso"].get<double>(),
                         json::parse(optics.out)["tilts"][1]["iso"].get<double>());
    }
}

// --tiers given twice: its lists join.
TEST_F(Tool, OptimiseTiersByNameAndNumberWithAMeritOfOurOwn)
{
    Result run = tool("optimise " + CLASSIC + " " + in_dir("best.txt") + QUICK +
                      " --tiers pm --tiers 5 --merit iso:1,windowing:-0.5 --range 2 --seed 7");
    ASSERT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    std::vector<std::string> set;
    const json& angles = j["best"]["angles"];
    ASSERT_EQ(angles.size(), 5u);  // every sloped tier but the table and girdle
    // One index reads both lists, which relies on start and best listing their tiers in the same
    // order.
    for (size_t k = 0; k < angles.size(); k++)
        if (angles[k]["role"] == "set") {
            set.push_back(angles[k]["name"]);
            EXPECT_LE(std::fabs(angles[k]["angle"].get<double>() -
                                j["start"]["angles"][k]["angle"].get<double>()),
                      2 + 1e-12);
        }
    EXPECT_EQ(set, (std::vector<std::string>{"pm", "cm"}));  // tier 5 is cm
    // The terms are reported in the order given, so index 1 is windowing; its negative weight must
    // survive the parsing.
    EXPECT_EQ(j["merit_terms"][1]["weight"], -0.5);
}

// Forks by hand instead of calling tool(), because the test needs the process id to send the
// signal while the search is still running.
TEST_F(Tool, OptimiseStoppedByAnInterruptWritesTheBestSoFar)
{
    std::string out = in_dir("best.txt");
    pid_t child = fork();
    if (child == 0) {
        // The redirected descriptors survive the exec, so the tool's output lands in files that
        // the parent can read once the child has ended.
        std::freopen(in_dir("stdout").c_str(), "w", stdout);
        std::freopen(in_dir("stderr").c_str(), "w", stderr);
        // The budget is far more than the wait below allows for, so an early end can be put down
        // to the signal. The list needs a null of pointer type at its end, as execl is variadic.
        execl(ORLITH_TOOL, ORLITH_TOOL, "optimise", CLASSIC.c_str(), out.c_str(), "--evaluations",
              "1000000", "--size", "32", "--tilt", "0", static_cast<char*>(nullptr));
        // Reached when the exec fails. _exit leaves without running the test program's own exit
        // handlers in the child, and 127 then fails the status check in the parent.
        _exit(127);
    }
    // Some evaluations first, so that there is a best to write.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(child, SIGINT);
    int raw = 0;
    // Waits for the end before the files are read, as the report may be incomplete until then.
    waitpid(child, &raw, 0);
    // A process killed by SIGINT's default action would not count as exited, so this shows that
    // the tool caught the signal and ended by itself.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << read_file(in_dir("stderr"));
    json j = json::parse(read_file(in_dir("stdout")));
    EXPECT_EQ(j["stopped"], true);
    EXPECT_GT(j["evaluations"].get<int>(), 0);
    EXPECT_LT(j["evaluations"].get<int>(), 1000000);
    EXPECT_TRUE(std::filesystem::exists(out));
}

// A candidate that cannot be written fails the run but loses neither the
// best nor the figures; candidates an earlier run left beyond this run's are
// removed, where they are files.
TEST_F(Tool, OptimiseReportsACandidateItCannotWriteAndClearsOldOnes)
{
    namespace fs = std::filesystem;
    const std::string out = in_dir("best.txt"), candidates = in_dir("more");
    fs::create_directories(candidates + "/candidate-1.txt");  // no file can go there
    fs::create_directories(candidates + "/candidate-8.txt");
    // Of these three just candidate-9.txt is a leftover to clear: candidate-09.txt is not how the
    // tool writes a number, and notes.txt is no candidate at all. The directory candidate-8.txt
    // has a matching name but is no file.
    for (const char* name : {"candidate-9.txt", "candidate-09.txt", "notes.txt"})
        write_file(candidates + "/" + name, "an earlier run's\n");
    Result run = tool("optimise " + CLASSIC + " " + out + QUICK + " --candidates " + candidates);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Cannot open " + candidates + "/candidate-1.txt\n");
    json j = json::parse(run.out);
    // The path is pasted into the JSON text unescaped, so the test directory's name must hold no
    // quote or backslash.
    EXPECT_EQ(j["write_errors"], json::parse(R"([{"file": ")" + candidates +
                                             R"(/candidate-1.txt", "error": "Cannot open"}])"));
    // A second candidate is needed for the check on candidate-2.txt, which shows that writing went
    // on after the first one failed.
    ASSERT_GE(j["candidates"].size(), 2u);
    EXPECT_EQ(info(out)["facet_count"], 73);
    EXPECT_TRUE(fs::exists(candidates + "/candidate-2.txt"));
    EXPECT_FALSE(fs::exists(candidates + "/candidate-9.txt"));
    for (const char* kept : {"candidate-8.txt", "candidate-09.txt", "notes.txt"})
        EXPECT_TRUE(fs::exists(candidates + "/" + kept)) << kept;
}

// The clash must be found however the path is spelt: directly, through a "./" in the middle, or as
// the target of a symbolic link that bears a candidate's name.
TEST_F(Tool, OptimiseRefusesAnOutputTheCandidatesWouldReplace)
{
    namespace fs = std::filesystem;
    const std::string candidates = in_dir("more"), elsewhere = in_dir("best.txt");
    fs::create_directories(candidates);
    write_file(elsewhere, "kept\n");
    fs::create_symlink(elsewhere, candidates + "/candidate-2.txt");
    for (const std::string& out :
         {candidates + "/candidate-1.txt", candidates + "/./candidate-7.txt", elsewhere}) {
        SCOPED_TRACE(out);
        Result run =
            tool("optimise " + CLASSIC + " " + out + QUICK + " --candidates " + candidates);
        EXPECT_EQ(run.status, 2);
        // Just the first line of standard error is compared; more text may follow it.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                  "orlith-tool: " + out + " would be replaced by the candidates in " + candidates);
        EXPECT_EQ(run.out, "");
    }
    // Writing candidate 2 through the link would have overwritten this file, so its old content
    // shows that the refusal came first.
    EXPECT_EQ(read_file(elsewhere), "kept\n");
    EXPECT_FALSE(fs::exists(candidates + "/candidate-1.txt"));
}

// Started with SIGINT ignored, as a script's "cmd &" starts it, the search
// takes no notice of one: it spends its budget and writes its best.
TEST_F(Tool, OptimiseStartedWithInterruptsIgnoredRunsToTheEnd)
{
    namespace fs = std::filesystem;
    const std::string out = in_dir("best.txt");
    // Enough that the search outlasts the look for its temporary file.
#ifdef SLOW_EVALUATIONS
    const int evaluations = 20;
#else
    const int evaluations = 400;
#endif
    const std::string budget = std::to_string(evaluations);
    pid_t child = fork();
    if (child == 0) {
        std::freopen(in_dir("stdout").c_str(), "w", stdout);
        std::freopen(in_dir("stderr").c_str(), "w", stderr);
        // An ignored signal stays ignored across exec, whereas a handler would be reset to the
        // default. It is set in the child, so the test program keeps its own handling.
        signal(SIGINT, SIG_IGN);
        execl(ORLITH_TOOL, ORLITH_TOOL, "optimise", CLASSIC.c_str(), out.c_str(), "--evaluations",
              budget.c_str(), "--size", "16", "--tilt", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    // OUT's temporary file is there from before the first evaluation to the end.
    bool searching = false;
    int raw = 0;
    // With WNOHANG, waitpid gives 0 while the child runs and its id once it has ended, so the loop
    // also stops if the tool quits early.
    while (!searching && waitpid(child, &raw, WNOHANG) == 0) {
        for (const auto& entry : fs::directory_iterator(dir))
            searching =
                searching || entry.path().filename().string().rfind("best.txt.partial-", 0) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Also guards the kill below: when the file was seen, the last waitpid had found the child not
    // yet ended, so its id still belongs to it.
    ASSERT_TRUE(searching) << read_file(in_dir("stderr"));
    kill(child, SIGINT);
    waitpid(child, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << read_file(in_dir("stderr"));
    json j = json::parse(read_file(in_dir("stdout")));
    EXPECT_EQ(j["stopped"], false);
    EXPECT_EQ(j["evaluations"], evaluations);
    EXPECT_EQ(info(out)["facet_count"], 73);
}

// On a grid whose points miss the start angles, the angle nearest to a
// found one may lie beyond the range: the next one back is taken.
TEST_F(Tool, OptimiseRoundsWithinTheRange)
{
    // With steps of 0.7 from zero, a start at 41.1 may move to between 40.4 and 41.8. The grid
    // angle nearest to 41.8 is 42.0, which is 0.9 from the start, so 41.3 has to be taken.
    Result run = tool("optimise " + CLASSIC + " " + in_dir("out.txt") +
                      " --range 0.7 --step 0.7 --evaluations 20 --starts 2 --seed 1 --size 16 "
                      "--candidates " +
                      in_dir("c"));
    ASSERT_EQ(run.status, 0) << run.err;
    const json j = json::parse(run.out);
    std::map<int, double> start;
    // Keyed by tier number. A tier missing from the start would read as 0 below, and a sloped
    // angle would then fail the comparison.
    for (const json& a : j["start"]["angles"])
        start[a["tier"].get<int>()] = a["angle"].get<double>();
    json found = j["candidates"];
    found.push_back(j["best"]);
    for (const json& candidate : found)
        for (const json& a : candidate["angles"])
            EXPECT_LE(std::fabs(a["angle"].get<double>() - start[a["tier"].get<int>()]), 0.7 + 1e-9)
                << a;
}

// Each case must end with its status, the expected start of the message, nothing on standard
// output and nothing left on disk. Status 2 goes with bad options and paths that cannot be
// written, 1 with designs that cannot be used.
TEST_F(Tool, OptimiseRefusals)
{
    const struct {
        std::string arguments;
        int status;
        // Compared as a prefix, so an empty string leaves the message unchecked, and messages that
        // end in a path can stop before it.
        std::string err;
    } cases[] = {
        {CLASSIC + " OUT --merit sparkle:1", 2,
         "orlith-tool: --merit: sparkle is not a figure of optics"},
        {CLASSIC + " OUT --merit iso:x", 2,
         "orlith-tool: --merit takes FIGURE:WEIGHT[,FIGURE:WEIGHT...], not iso:x"},
        {CLASSIC + " OUT --range 0", 2, "orlith-tool: --range takes degrees from 0.01 to 30"},
        {CLASSIC + " OUT --range 2e-15", 2, "orlith-tool: --range takes degrees from 0.01 to 30"},
        {CLASSIC + " OUT --range 0.009", 2, "orlith-tool: --range takes degrees from 0.01 to 30"},
        {CLASSIC + " OUT --range 30.5", 2, "orlith-tool: --range takes degrees from 0.01 to 30"},
        {CLASSIC + " OUT --evaluations 0", 2,
         "orlith-tool: --evaluations takes a whole number from 1 to 1000000"},
        {CLASSIC + " OUT --evaluations 1000001", 2,
         "orlith-tool: --evaluations takes a whole number from 1 to 1000000"},
        {CLASSIC + " OUT --merit iso:1 --merit cos:1,iso:2", 2,
         "orlith-tool: --merit gives iso twice"},
        {CLASSIC + " OUT --step -1", 2, "orlith-tool: --step takes degrees: 0, or from 0.001 to 5"},
        {CLASSIC + " OUT --step 1e-320", 2,
         "orlith-tool: --step takes degrees: 0, or from 0.001 to 5"},
        {CLASSIC + " OUT --step 100", 2,
         "orlith-tool: --step takes degrees: 0, or from 0.001 to 5"},
        {CLASSIC + " OUT --range 1 --step 5", 2, "orlith-tool: --range must be at least --step"},
        {CLASSIC + " OUT --width-mm 0", 2, "orlith-tool: --width-mm must be between 0.01 and 1000"},
        {CLASSIC + " OUT --tiers pm,zz", 2, "orlith-tool: no tier zz in the design"},
        {CLASSIC + " OUT --tiers t", 2, "orlith-tool: tier t has no angle to search"},
        {CLASSIC + " OUT --candidates FILE", 2, "orlith-tool: cannot write candidates in "},
        // Refused before the search: the budget would take many minutes.
        {CLASSIC + " NOWHERE --evaluations 1000000", 2, "Cannot open "},
        {CLASSIC + " NOWHERE --candidates NEWDIR", 2, "Cannot open "},
        {CLASSIC + " FOLDER --evaluations 1000000", 2, "Cannot open "},
        {FIXTURE_DIR + "/nan.txt OUT", 1, ""},
        {"PAVILION OUT", 1, "Stone is not closed: optics needs a crown and a pavilion"},
        {"DAMAGED OUT", 1, ""},
    };
    // One tier slopes down and one is upright, so nothing closes the stone at the top.
    write_file(in_dir("pavilion.txt"), "a -41 i 0 G 1\na 90 i 0 G 1\n");
    write_file(in_dir("damaged.bin"), std::string(40, '\x01'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string arguments = c.arguments;
        if (arguments.rfind("PAVILION", 0) == 0)
            arguments.replace(0, 8, in_dir("pavilion.txt"));
        if (arguments.rfind("DAMAGED", 0) == 0)
            arguments.replace(0, 7, in_dir("damaged.bin"));
        // Each word is replaced once, at its first occurrence in the whole line, so the paths
        // around it must not contain these words in capitals.
        for (const auto& [word, path] :
             {std::pair<std::string, std::string>{"OUT", in_dir("out.txt")},
              {"NOWHERE", in_dir("missing/out.txt")},
              {"FOLDER", dir},
              {"NEWDIR", in_dir("new")}})
            if (arguments.find(word) != std::string::npos)
                arguments.replace(arguments.find(word), word.size(), path);
        // Puts a regular file where --candidates needs a directory.
        if (arguments.find("FILE") != std::string::npos)
            arguments.replace(arguments.find("FILE"), 4, in_dir("pavilion.txt"));
        Result run = tool("optimise " + arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(in_dir("out.txt")));
        // Covers the case with both NOWHERE and NEWDIR: when the output cannot be opened, no
        // candidates directory may be left behind.
        EXPECT_FALSE(std::filesystem::exists(in_dir("new")));
    }
}

}  // namespace
