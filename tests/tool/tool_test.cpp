// orlith-tool run as a user runs it: output, messages and exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

const std::string FIXTURE_DIR = FIXTURES;
const std::string EXAMPLES = std::string(ORLITH_SOURCE_DIR) + "/examples";

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Result {
    int status;
    std::string out, err;
};

class Tool : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orlith-tool-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    // Runs orlith-tool with the arguments (a shell word list).
    Result tool(const std::string& arguments)
    {
        std::string out = dir + "/stdout", err = dir + "/stderr";
        int raw = std::system((std::string(ORLITH_TOOL) + " " + arguments + " >" + out + " 2>" + err).c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
    }

    json info(const std::string& file)
    {
        Result run = tool("info " + file);
        EXPECT_EQ(run.status, 0) << run.err;
        return json::parse(run.out);
    }

    std::string in_dir(const std::string& name) { return dir + "/" + name; }

    std::string dir;
};

TEST_F(Tool, InfoOfATextProject)
{
    Result run = tool("info " + FIXTURE_DIR + "/pyramid.txt");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    json j = json::parse(run.out);
    EXPECT_EQ(j["facet_count"], 5);
    EXPECT_EQ(j["sloped_count"], 5);
    EXPECT_EQ(j["tier_counter"], 2);
    EXPECT_EQ(j["symmetry"], 4);
    EXPECT_EQ(j["mirror"], 1);
    EXPECT_EQ(j["gear_teeth"], 64);
    EXPECT_EQ(j["bottom_index"], 0);
    EXPECT_EQ(j["refractive_index"], 1.76);
    EXPECT_NEAR(j["volume"].get<double>(), 4.0 / 3, 1e-12);  // base 2 x 2, height 1
    EXPECT_NEAR(j["table_extent"].get<double>(), 2, 1e-12);
    const json& e = j["extents"];
    const std::pair<const char*, double> extents[] = {
        {"min_x", -1}, {"max_x", 1}, {"min_y", -1}, {"max_y", 1},
        {"min_z", -0.5}, {"max_z", 0.5}, {"pavilion_top", -0.5}, {"crown_bottom", -0.5}};
    for (const auto& [key, value] : extents)
        EXPECT_NEAR(e[key].get<double>(), value, 1e-12) << key;

    const json& base = j["facets"][0];
    EXPECT_EQ(base["tier"], 1);
    EXPECT_EQ(base["name"], "base");
    EXPECT_EQ(base["c"], -2.0);
    EXPECT_EQ(base["angle"], 0.0);
    EXPECT_TRUE(base["index"].is_null());
    EXPECT_EQ(base["corners"].size(), 4u);
    const json& side = j["facets"][1];
    EXPECT_EQ(side["name"], "side");
    EXPECT_NEAR(side["angle"].get<double>(), 45, 1e-12);
    EXPECT_EQ(side["index"], 0.0);
    EXPECT_TRUE(j["facets"][2]["name"].is_null());
    for (const json& corner : side["corners"])
        EXPECT_NEAR(side["a"].get<double>() * corner[0].get<double>() +
                        side["b"].get<double>() * corner[1].get<double>() +
                        side["c"].get<double>() * corner[2].get<double>(),
                    1, 1e-12);
}

TEST_F(Tool, EmptyDesignHasNullExtents)
{
    write_file(in_dir("empty.txt"), "g 96 0\n");
    json j = info(in_dir("empty.txt"));
    EXPECT_EQ(j["facet_count"], 0);
    EXPECT_EQ(j["gear_teeth"], 96);
    EXPECT_TRUE(j["table_extent"].is_null());
    EXPECT_EQ(j["volume"], 0.0);
    for (const auto& [key, value] : j["extents"].items())
        EXPECT_TRUE(value.is_null()) << key;
    EXPECT_TRUE(j["facets"].is_array() && j["facets"].empty());
}

TEST_F(Tool, FacetsCutOffByTheRecutAreReportedAndRemoved)
{
    Result run = tool("info " + FIXTURE_DIR + "/cut-off.txt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "Warning: 4 facets cut off!\n");
    json j = json::parse(run.out);
    EXPECT_EQ(j["facet_count"], 5);
    for (const json& f : j["facets"])
        EXPECT_GE(f["corners"].size(), 3u);
}

TEST_F(Tool, ConvertRoundTripsExactly)
{
    std::string bin = in_dir("brilliant.bin"), text = in_dir("brilliant.txt"), bin2 = in_dir("again.bin");
    ASSERT_EQ(tool("convert " + EXAMPLES + "/round-brilliant.txt " + bin + " --to bin").status, 0);
    json from_text = info(EXAMPLES + "/round-brilliant.txt");
    json from_bin = info(bin);
    // A cut leaves the counter at the last tier; a restore one above the largest.
    EXPECT_EQ(from_text["tier_counter"], 7);
    EXPECT_EQ(from_bin["tier_counter"], 8);
    from_bin.erase("tier_counter");
    from_text.erase("tier_counter");
    EXPECT_TRUE(from_bin == from_text);  // every double printed to round-trip

    // Options may come first; the binary file is recognised by its content.
    ASSERT_EQ(tool("--to text convert " + bin + " " + text).status, 0);
    EXPECT_EQ(read_file(text).substr(0, 20), "g 64 0\ny 8 y\nI 1.54\n");
    ASSERT_EQ(tool("convert --from text " + text + " " + bin2 + " --to bin").status, 0);
    EXPECT_EQ(info(bin2)["facet_count"], 73);
}

TEST_F(Tool, ExitStatusAndMessages)
{
    std::string pyramid = FIXTURE_DIR + "/pyramid.txt";
    std::string bin = in_dir("pyramid.bin");
    ASSERT_EQ(tool("convert " + pyramid + " " + bin + " --to bin").status, 0);
    std::string whole = read_file(bin);
    write_file(in_dir("cut.bin"), whole.substr(0, 40));
    write_file(in_dir("long-name.bin"), whole.substr(0, 28) + "\x50" + std::string(80, 'x'));

    struct Row {
        std::string arguments;
        int status;
        std::string err;  // expected start of standard error
    } rows[] = {
        {"", 2, "usage: "},
        {"list " + pyramid, 2, "usage: "},
        {"info", 2, "usage: "},
        {"info " + pyramid + " " + pyramid, 2, "usage: "},
        {"info " + pyramid + " --from", 2, "orlith-tool: --from takes bin|text|gdp3da"},
        {"info " + pyramid + " --from pdf", 2, "orlith-tool: --from takes"},
        {"info " + pyramid + " --frm text", 2, "orlith-tool: unknown option --frm"},
        {"info " + in_dir("missing.txt"), 2, "Cannot open " + in_dir("missing.txt")},
        {"info " + dir, 2, "Cannot open " + dir},
        {"convert " + pyramid + " " + in_dir("x"), 2, "orlith-tool: convert needs --to"},
        {"convert " + pyramid + " " + in_dir("no/such/x") + " --to text", 2, "Cannot open"},
        {"convert " + pyramid + " " + in_dir("no/such/x") + " --to bin", 2, "Cannot open"},
        {"info " + in_dir("cut.bin"), 1, "fread() error in restore()"},
        {"info " + in_dir("long-name.bin"), 1, "80 > 79 characters"},
        {"info " + FIXTURE_DIR + "/nan.txt", 1, "Not a number: a 41 i 0 G nan"},
        {"info --from bin " + pyramid, 1, ""},
        {"info " + FIXTURE_DIR + "/skipped-lines.txt", 0, ""},
    };
    for (const Row& row : rows) {
        Result run = tool(row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments << "\n" << run.err;
        EXPECT_EQ(run.err.substr(0, row.err.size()), row.err) << row.arguments;
        if (row.status != 0) {
            EXPECT_EQ(run.out, "") << row.arguments;
        }
    }
}

TEST_F(Tool, FailedConvertLeavesTheOutputAsItWas)
{
    std::string out = in_dir("out.txt");
    write_file(out, "precious");
    EXPECT_EQ(tool("convert " + FIXTURE_DIR + "/nan.txt " + out + " --to text").status, 1);
    EXPECT_EQ(tool("convert " + FIXTURE_DIR + "/pyramid.txt /dev/full --to text").status, 2);
    EXPECT_EQ(read_file(out), "precious");

    std::string fresh = in_dir("fresh.bin");
    EXPECT_EQ(tool("convert " + FIXTURE_DIR + "/nan.txt " + fresh + " --to bin").status, 1);
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);
    EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 3").c_str()), 0)
        << "only out.txt, stdout and stderr";
}

// The examples a cutter opens: every facet keeps its polygon.
TEST_F(Tool, ExamplesOpenWithoutLoss)
{
    struct Row {
        const char* file;
        int facets, sloped, tiers;
    } rows[] = {
        {"round-brilliant.txt", 73, 57, 7},
        {"square-step.txt", 29, 25, 8},
    };
    for (const Row& row : rows) {
        Result run = tool("info " + EXAMPLES + "/" + row.file);
        ASSERT_EQ(run.status, 0) << row.file;
        EXPECT_EQ(run.err, "") << row.file;
        json j = json::parse(run.out);
        EXPECT_EQ(j["facet_count"], row.facets) << row.file;
        EXPECT_EQ(j["sloped_count"], row.sloped) << row.file;
        EXPECT_EQ(j["tier_counter"], row.tiers) << row.file;
        for (const json& f : j["facets"])
            EXPECT_GE(f["corners"].size(), 3u) << row.file << " tier " << f["tier"];
    }
}

}  // namespace
