// Every source file of a layer includes only its own folder's headers and those
// of the layers below it; a folder the table does not know fails too, so that
// a new one takes its place in the order before it is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each layer with the layers right below it, as the libraries link; what
// those may use, it may use too. platform/ and stone/ stand at the bottom side
// by side: the engine (stone/ up to optics/, recut/, optimise/ and sheets/)
// never sees the screen, and commands/ links the re-cut but neither
// optimise/ nor sheets/, which the browser build leaves out.
const std::map<std::string, std::vector<std::string>> LAYERS = {
    {"platform", {}},
    {"stone", {}},
    {"listing", {"stone"}},
    {"files", {"listing"}},
    {"optics", {"stone"}},
    {"recut", {"files"}},
    {"optimise", {"optics", "recut"}},
    {"sheets", {"listing"}},
    {"display", {"platform", "stone"}},
    {"printing", {"display", "files"}},
    {"raytrace", {"display", "optics"}},
    {"commands", {"raytrace", "printing", "recut"}},
    {"tool", {"optimise", "sheets"}},
};

// Folders with a CMakeLists.txt that stand above every layer and may include anything.
const std::set<std::string> ABOVE_THE_LAYERS = {"bench", "fuzz", "tests"};

// The layer and every layer the graph reaches from it.
std::set<std::string> reached(const std::map<std::string, std::vector<std::string>>& graph,
                              const std::string& layer)
{
    std::set<std::string> seen;
    std::vector<std::string> open = {layer};
    while (!open.empty()) {
        std::string next = open.back();
        open.pop_back();
        if (!seen.insert(next).second)
            continue;
        auto found = graph.find(next);
        if (found != graph.end())
            open.insert(open.end(), found->second.begin(), found->second.end());
    }
    return seen;
}

// The layer and every layer below it.
std::set<std::string> reachable(const std::string& layer)
{
    return reached(LAYERS, layer);
}

bool is_source(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".cc" || ext == ".hpp";
}

// The top-level folder a quoted include names, seen from a file in dir (a
// path from the root): a path from the root, or one from dir when it starts
// with "." or is a bare file name.
std::string included_folder(const fs::path& dir, const std::string& name)
{
    const bool from_dir = name.rfind(".", 0) == 0 || !fs::path(name).has_parent_path();
    const fs::path path =
        from_dir ? (dir / name).lexically_normal() : fs::path(name).lexically_normal();
    return path.begin()->string();
}

// One line for each include of a layer's file that points up the order or out
// of the layers, and one for each top-level folder with a CMakeLists.txt that
// is in no layer.
std::vector<std::string> layer_faults(const fs::path& root)
{
    std::vector<std::string> faults;
    const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
    for (const fs::directory_entry& top : fs::directory_iterator(root)) {
        const std::string folder = top.path().filename().string();
        if (!top.is_directory() || !fs::exists(top.path() / "CMakeLists.txt") ||
            ABOVE_THE_LAYERS.count(folder))
            continue;
        if (!LAYERS.count(folder)) {
            faults.push_back(folder + "/ is in no layer");
            continue;
        }
        const std::set<std::string> allowed = reachable(folder);
        for (const fs::directory_entry& file : fs::recursive_directory_iterator(top.path())) {
            if (!file.is_regular_file() || !is_source(file.path()))
                continue;
            std::ifstream in(file.path());
            std::string line;
            for (int number = 1; std::getline(in, line); number++) {
                std::smatch match;
                if (!std::regex_search(line, match, include_line))
                    continue;
                const fs::path dir = fs::relative(file.path(), root).parent_path();
                const std::string used = included_folder(dir, match[1]);
                if (!allowed.count(used))
                    faults.push_back(fs::relative(file.path(), root).string() + ":" +
                                     std::to_string(number) + " includes " + match[1].str() + ": " +
                                     used + "/ is not below " + folder + "/");
            }
        }
    }
    return faults;
}

std::string text_of(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each layer with the layers its library links, read from the folders'
// CMakeLists.txt: add_library names a folder's library, target_link_libraries
// of that library the ones below it.
std::map<std::string, std::vector<std::string>> link_graph(const fs::path& root)
{
    std::map<std::string, std::string> folder_of;  // library -> folder
    const std::regex library(R"(add_library\(\s*(\w+))");
    for (const auto& [folder, below] : LAYERS) {
        std::smatch match;
        const std::string text = text_of(root / folder / "CMakeLists.txt");
        if (std::regex_search(text, match, library))
            folder_of[match[1]] = folder;
    }
    std::map<std::string, std::vector<std::string>> graph;
    const std::regex links(R"(target_link_libraries\(\s*(\w+)([^)]*)\))");
    const std::regex word(R"(\w+)");
    for (const auto& [folder, below] : LAYERS) {
        graph[folder];
        const std::string text = text_of(root / folder / "CMakeLists.txt");
        for (std::sregex_iterator m(text.begin(), text.end(), links), end; m != end; ++m) {
            if (folder_of[(*m)[1]] != folder)
                continue;
            const std::string linked = (*m)[2];
            for (std::sregex_iterator w(linked.begin(), linked.end(), word); w != end; ++w)
                if (folder_of.count(w->str()))
                    graph[folder].push_back(folder_of[w->str()]);
        }
    }
    return graph;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(Layers, NoSourceIncludesALayerAboveIt)
{
    const std::vector<std::string> faults = layer_faults(ORLITH_SOURCE_DIR);
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

TEST(Layers, EachLayerReachesWhatItsLibraryLinks)
{
    const auto graph = link_graph(ORLITH_SOURCE_DIR);
    for (const auto& [folder, below] : LAYERS) {
        const std::set<std::string> links = reached(graph, folder), table = reachable(folder);
        EXPECT_EQ(std::vector<std::string>(table.begin(), table.end()),
                  std::vector<std::string>(links.begin(), links.end()))
            << folder << "/: the table against the libraries it links";
    }
}

TEST(Layers, AnUpwardIncludeAndAnUnknownFolderAreNamed)
{
    const fs::path root = fs::temp_directory_path() / ("orlith-layers-" + std::to_string(getpid()));
    fs::remove_all(root);
    const std::map<std::string, std::string> files = {
        {"stone/CMakeLists.txt", ""},
        {"stone/stone.h", "#pragma once\n"},
        {"stone/scale.cpp", "#include <cmath>\n#include \"stone.h\"\n#include \"stone/stone.h\"\n"
                            "  #  include \"listing/listing.h\"\n"},
        {"stone/deep/inner.cpp", "#include \"../../files/files.h\"\n"},
        {"listing/CMakeLists.txt", ""},
        {"listing/listing.cpp",
         "#include \"stone/stone.h\"\n#include \"tests/support/designs.h\"\n"},
        {"display/CMakeLists.txt", ""},
        {"display/views.cpp", "#include \"platform/platform.h\"\n#include \"files/files.h\"\n"},
        {"commands/CMakeLists.txt", ""},
        {"commands/search.cpp", "#include \"files/files.h\"\n#include \"optimise/optimise.h\"\n"
                                "#include \"recut/recut.h\"\n#include \"sheets/sheets.h\"\n"},
        {"gadgets/CMakeLists.txt", ""},
        {"tests/CMakeLists.txt", ""},
        {"tests/any.cpp", "#include \"commands/commands.h\"\n"},
    };
    for (const auto& [name, text] : files) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    }
    std::vector<std::string> faults = layer_faults(root);
    std::sort(faults.begin(), faults.end());
    EXPECT_EQ(
        joined(faults),
        "commands/search.cpp:2 includes optimise/optimise.h: optimise/ is not below commands/\n"
        "commands/search.cpp:4 includes sheets/sheets.h: sheets/ is not below commands/\n"
        "display/views.cpp:2 includes files/files.h: files/ is not below display/\n"
        "gadgets/ is in no layer\n"
        "listing/listing.cpp:2 includes tests/support/designs.h: tests/ is not below listing/\n"
        "stone/deep/inner.cpp:1 includes ../../files/files.h: files/ is not below stone/\n"
        "stone/scale.cpp:4 includes listing/listing.h: listing/ is not below stone/\n");
    fs::remove_all(root);
}

}  // namespace
