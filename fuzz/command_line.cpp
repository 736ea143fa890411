// The command lines of both programs on any words: the program's host options
// and its own arguments, and orlith-tool's options, command and file names.
// Each word must come from the line, and what is taken must be what was given.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "fuzz/fuzz_checks.h"
#include "platform/platform.h"
#include "tool/tool.h"

namespace {

constexpr size_t MAX_WORDS = 64;

// The words of the input, split at its zero bytes, after a program name.
std::vector<std::string> words_of(const uint8_t* data, size_t size)
{
    std::vector<std::string> words{"orlith"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < MAX_WORDS; i++) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (words.size() < MAX_WORDS)
        words.push_back(word);
    return words;
}

// argv over the words, ended by a null pointer as main gets it.
std::vector<char*> argv_of(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

void check_program(std::vector<std::string> words, const std::set<std::string>& given)
{
    std::vector<char*> argv = argv_of(words);
    int argc = static_cast<int>(words.size());
    HostOptions options;
    if (take_host_options(argc, argv.data(), options) != 0)
        return;
    require(argc >= 1 && argc <= static_cast<int>(words.size()) && argv[argc] == nullptr);
    for (int i = 0; i < argc; i++)
        require(given.count(argv[i]) == 1);
    require(options.scale >= 0);
    const Arguments arguments = parse_arguments(argc, argv.data());
    require(arguments.file_name.empty() || given.count(arguments.file_name) == 1);
}

// Whether value is words of the line joined by commas, as a list given more
// than once holds them.
bool joined_from(const std::string& value, const std::set<std::string>& given)
{
    std::vector<bool> starts(value.size() + 1, false);  // a word may start here
    starts[0] = true;
    for (size_t s = 0; s <= value.size(); s++) {
        if (!starts[s])
            continue;
        for (size_t e = s; e <= value.size(); e++) {
            if (e < value.size() && value[e] != ',')
                continue;
            if (given.count(value.substr(s, e - s)) == 0)
                continue;
            if (e == value.size())
                return true;
            starts[e + 1] = true;
        }
    }
    return false;
}

void check_tool(std::vector<std::string> words, const std::set<std::string>& given)
{
    std::vector<char*> argv = argv_of(words);
    ToolArguments args;
    if (!parse_arguments(static_cast<int>(words.size()), argv.data(), args))
        return;
    require(args.command.empty() || given.count(args.command) == 1);
    for (const std::string& file : args.files)
        require(given.count(file) == 1);
    for (const auto& [name, value] : args.options) {
        require(name.rfind("--", 0) == 0 && given.count(name) == 1 && joined_from(value, given));
        double number;
        if (number_option(args, name.c_str(), number))
            require(std::isfinite(number));
    }
    std::vector<double> tilts;
    if (parse_tilts(option(args, "--tilt"), tilts)) {
        require(!tilts.empty() && tilts.size() <= 1000);
        for (double tilt : tilts)
            require(std::isfinite(tilt) && std::fabs(tilt) <= 89);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> words = words_of(data, size);
    const std::set<std::string> given(words.begin(), words.end());
    // The parsers explain every refusal on standard error; the fuzzer's own
    // reports and the sanitizers' do not go through this stream.
    static FILE* quiet = std::fopen("/dev/null", "w");
    FILE* saved = stderr;
    stderr = quiet;
    check_program(words, given);
    check_tool(words, given);
    stderr = saved;
    return 0;
}
