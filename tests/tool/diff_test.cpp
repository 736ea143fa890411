// orlith-tool diff as a user runs it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/tool_run.h"

using json = nlohmann::json;

namespace {

// Compares pairs of design files with the tool's diff command and checks the JSON, the text
// listing and the exit status. The second design is the example itself, a re-cut of it, a copy
// with one tier line taken out, another example or a crown alone. Files a test makes go into the
// fixture's own directory, so they are gone when it ends. The JSON names the sides a and b in the
// order of the arguments, and the checks rely on that order.
const std::string SOURCE = ORLITH_SOURCE_DIR;
const std::string CLASSIC = SOURCE + "/examples/srb-classic.txt";
const std::string HIGHLIGHTS = SOURCE + "/examples/srb-highlight-breaks.txt";

// Takes the names from side a. Being a set, the result ignores the order of the listing.
std::set<std::string> changed_names(const json& j)
{
    std::set<std::string> names;
    for (const json& c : j["changed"])
        names.insert(c["a"]["name"].get<std::string>());
    return names;
}

TEST_F(Tool, DiffOfADesignWithItselfFindsNothing)
{
    // The option stands before the files here and after them in the later tests; both places have
    // to work.
    Result run = tool("diff --json " + CLASSIC + " " + CLASSIC);
    ASSERT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    EXPECT_TRUE(j["same"].get<bool>());
    for (const char* key : {"added", "removed", "changed", "meets_only_a", "meets_only_b"})
        EXPECT_TRUE(j[key].empty()) << key;
    EXPECT_EQ(j["proportions"]["tw"][0], j["proportions"]["tw"][1]);
}

// A re-cut changes the tier it sets and the tiers that follow it, and no
// other; its meets are kept, though it numbers the tiers anew.
TEST_F(Tool, DiffAgainstARecutNamesTheSetTierAndItsFollowers)
{
    const struct {
        std::string set;
        std::set<std::string> changed;
    } cases[] = {
        {"pm=-42", {"pm"}},
        {"s=26", {"s", "t"}},
        {"cm=41", {"cm", "s", "t"}},
    };
    for (const auto& c : cases) {
        // The cases share one output name, so recut has to replace the file of the case before.
        std::string out = in_dir("recut.txt");
        Result cut = tool("recut " + CLASSIC + " " + out + " --step 0 --set " + c.set);
        ASSERT_EQ(cut.status, 0) << cut.err;
        Result run = tool("diff " + CLASSIC + " " + out + " --json");
        ASSERT_EQ(run.status, 0) << run.err;
        json j = json::parse(run.out);
        EXPECT_EQ(changed_names(j), c.changed) << c.set;
        // The expected sets hold the followers too: cm=41 lists s and t besides cm. The kind of
        // change is checked on the first listed tier alone.
        EXPECT_EQ(j["changed"][0]["changes"][0], "angle") << c.set;
        EXPECT_TRUE(j["added"].empty() && j["removed"].empty()) << c.set;
        EXPECT_TRUE(j["meets_only_a"].empty() && j["meets_only_b"].empty()) << c.set;
    }
}

// Without the stars, the crown's meets with them go; no other tier changes.
TEST_F(Tool, DiffAgainstADesignWithATierRemoved)
{
    std::string text = read_file(CLASSIC), stars = "a 27.00 i 6.00 Z 0.706533 n s\n";
    // The line must match the example byte for byte, newline included. If the example is edited,
    // the test stops here; erase would throw on npos.
    ASSERT_NE(text.find(stars), std::string::npos);
    text.erase(text.find(stars), stars.size());
    std::string without = in_dir("no-stars.txt");
    write_file(without, text);

    Result run = tool("diff " + CLASSIC + " " + without + " --json");
    ASSERT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    // Checked with ASSERT because the next lines read the first entry.
    ASSERT_EQ(j["removed"].size(), 1u);
    EXPECT_EQ(j["removed"][0]["name"], "s");
    EXPECT_EQ(j["removed"][0]["angle"], 27);
    EXPECT_EQ(j["removed"][0]["indexes"].size(), 8u);
    EXPECT_TRUE(j["added"].empty() && j["changed"].empty());
    EXPECT_FALSE(j["meets_only_a"].empty());
    // A meet is a list of facets, and one facet of tier s among them is enough to explain its
    // loss.
    for (const json& meet : j["meets_only_a"]) {
        bool stars_in_it = false;
        for (const json& facet : meet)
            stars_in_it = stars_in_it || facet["tier"] == "s";
        EXPECT_TRUE(stars_in_it) << meet.dump();
    }

    // The text form says the same as the listing would.
    Result text_run = tool("diff " + CLASSIC + " " + without);
    ASSERT_EQ(text_run.status, 0) << text_run.err;
    EXPECT_NE(text_run.out.find("TIERS REMOVED (in A only)\n\n        s    27.00  "
                                "6-18-30-42-54-66-78-90\n"),
              std::string::npos)
        << text_run.out;
    // Meets are summed up by the tiers in them: the 8 agrees with the eight indexes of s.
    EXPECT_NE(text_run.out.find("MEETS IN A ONLY\n\n        cb cm s: 8\n"), std::string::npos)
        << text_run.out;
    // Where the stars were, the crown's mains and breaks now meet.
    EXPECT_NE(text_run.out.find("MEETS IN B ONLY\n\n        cb cm: 8\n"), std::string::npos);
}

TEST_F(Tool, DiffWithOpticsGivesBothDesignsFigures)
{
    Result run = tool("diff " + CLASSIC + " " + HIGHLIGHTS + " --json --optics");
    ASSERT_EQ(run.status, 0) << run.err;
    json j = json::parse(run.out);
    // Exact equality holds only if diff evaluates with the same default settings as the optics
    // command. One figure is compared for each side, so mixed-up sides would show.
    Result a = tool("optics " + CLASSIC), b = tool("optics " + HIGHLIGHTS);
    EXPECT_EQ(j["optics"]["a"]["iso"], json::parse(a.out)["tilts"][0]["iso"]);
    EXPECT_EQ(j["optics"]["b"]["cos"], json::parse(b.out)["tilts"][0]["cos"]);
    EXPECT_NE(j["proportions"]["cw"][0], j["proportions"]["cw"][1]);

    Result text = tool("diff " + CLASSIC + " " + HIGHLIGHTS + " --optics");
    EXPECT_NE(text.out.find("FACE-UP (tilt 0)"), std::string::npos);
}

TEST_F(Tool, DiffRefusals)
{
    // One crown tier and no pavilion: diff can compare such a design and exits with 0, but with
    // --optics it ends with 1.
    const std::string open = in_dir("crown-only.txt");
    write_file(open, "y 8 y\na 45 i 0 Z 0.5 n c\n");
    const struct {
        std::string arguments;
        int status;
    } cases[] = {
        {"diff " + CLASSIC, 2},
        {"diff " + CLASSIC + " /no/such/file.txt", 2},
        {"diff " + CLASSIC + " " + open + " --optics", 1},
        {"diff " + CLASSIC + " " + open, 0},
        {"diff " + CLASSIC + " " + CLASSIC + " --step 1", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool(c.arguments).status, c.status) << c.arguments;
}

}  // namespace
