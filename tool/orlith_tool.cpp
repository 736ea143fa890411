// orlith-tool: batch work on design files, with no screen and time-lapse off.
// A command is a row of COMMANDS; an option is a row of OPTIONS; a file format
// is a row of FORMATS.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "listing/listing.h"
#include "tool/tool.h"

using json = nlohmann::ordered_json;

std::string option(const ToolArguments& args, const char* name)
{
    auto found = args.options.find(name);
    return found == args.options.end() ? "" : found->second;
}

// ---- formats ----------------------------------------------------------------

// The engine's messages, on standard error.
static void print_message(const char* text)
{
    std::fprintf(stderr, "%s\n", printable(text).c_str());
}

// Messages of a reader; any of them refuses the file.
static void report_messages(Stone& stone, bool& refused)
{
    stone.hooks.show_message = [&refused](const char* text) {
        print_message(text);
        refused = true;
    };
}

static int read_binary(Stone& stone, const std::string& path)
{
    bool refused = false;
    report_messages(stone, refused);
    restore_project(stone, path);
    stone.hooks.show_message = print_message;
    return refused ? EXIT_REFUSED : EXIT_DONE;
}

static int write_binary(Stone& stone, const std::string& path)
{
    return save_project(stone, path) == 0 ? EXIT_DONE : EXIT_USAGE;
}

// Reads path as a stream with read, which says whether it refused the content.
static int read_stream(Stone& stone, const std::string& path,
                       const std::function<bool(Stone&, FILE*)>& read)
{
    FILE* stream = std::fopen(path.c_str(), "r");
    if (!stream) {
        std::fprintf(stderr, "Cannot open %s\n", printable(path).c_str());
        return EXIT_USAGE;
    }
    bool refused = read(stone, stream);
    std::fclose(stream);
    return refused ? EXIT_REFUSED : EXIT_DONE;
}

// Writes path as a stream with write; the target is replaced only when complete.
int write_stream(Stone& stone, const std::string& path,
                 const std::function<void(Stone&, FILE*)>& write)
{
    OutputFile out = open_output(path);
    if (!out.stream) {
        std::fprintf(stderr, "%s\n", open_failure_text(out, path).c_str());
        return EXIT_USAGE;
    }
    if (finish_output(out, [&](FILE* stream) { write(stone, stream); }) != WRITE_DONE) {
        std::fprintf(stderr, "Error writing %s\n", printable(path).c_str());
        return EXIT_USAGE;
    }
    return EXIT_DONE;
}

// A text file none of whose lines is a setting or a tier is no design.
static int read_text(Stone& stone, const std::string& path)
{
    int taken = 0;
    int status = read_stream(
        stone, path, [&taken](Stone& s, FILE* f) { return read_text_project(s, f, taken) != 0; });
    if (status == EXIT_DONE && taken == 0) {
        std::fprintf(stderr, "Not a design file: %s\n", printable(path).c_str());
        return EXIT_REFUSED;
    }
    return status;
}

static int write_text(Stone& stone, const std::string& path)
{
    std::string text;
    if (!text_project_text(stone, text)) {
        std::fprintf(stderr, "Cannot write %s: the design has values out of range\n",
                     printable(path).c_str());
        return EXIT_REFUSED;
    }
    return write_bytes(stone, path, text);
}

static int read_gdp3da_file(Stone& stone, const std::string& path)
{
    return read_stream(stone, path,
                       [](Stone& s, FILE* f) { return read_gdp3da(s, f) == GDP3DA_DAMAGED; });
}

void warn_of_gdp3da_precision(Stone& stone)
{
    std::string warning = gdp3da_precision_warning(stone);
    if (!warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());
}

static int write_gdp3da_file(Stone& stone, const std::string& path)
{
    warn_of_gdp3da_precision(stone);
    return write_stream(stone, path, write_gdp3da);
}

struct Format {
    const char* name;  // as --from and --to give it
    int (*read)(Stone& stone, const std::string& path);
    int (*write)(Stone& stone, const std::string& path);
};

// In the order of DesignFormat.
const Format FORMATS[] = {
    {"bin", read_binary, write_binary},
    {"text", read_text, write_text},
    {"gdp3da", read_gdp3da_file, write_gdp3da_file},
};

static const Format* find_format(const std::string& name)
{
    for (const Format& format : FORMATS)
        if (name == format.name)
            return &format;
    return nullptr;
}

// The format of the file at path, FORMAT_UNREADABLE unless it is a regular
// file that can be read: a device such as /dev/zero never ends.
static DesignFormat file_format(const std::string& path)
{
    FILE* in = open_regular_file(path, "rb");
    if (!in)
        return FORMAT_UNREADABLE;
    DesignFormat format = detect_format(in);
    std::fclose(in);
    return format;
}

// Reads the design as the program would show it: the facets that a re-cut
// cut off are reported and removed, their neighbours rebuilt.
int read_design(Stone& stone, const std::string& path, const std::string& from)
{
    DesignFormat detected = file_format(path);
    if (detected == FORMAT_UNREADABLE) {
        std::fprintf(stderr, "Cannot open %s\n", printable(path).c_str());
        return EXIT_USAGE;
    }
    const Format* format = from.empty() ? &FORMATS[detected] : find_format(from);
    if (!format) {
        std::fprintf(stderr, "orlith-tool: no reader for %s files\n", from.c_str());
        return EXIT_USAGE;
    }
    stone.time_lapse = 0;
    stone.hooks.show_message = print_message;
    int status = format->read(stone, path);
    if (stone.cutoff_count != 0) {
        std::fprintf(stderr, "Warning: %d facet%s cut off!\n", stone.cutoff_count,
                     stone.cutoff_count > 1 ? "s" : "");
        purge_cut_off(stone);
    }
    return status;
}

// ---- info -------------------------------------------------------------------

static json number_or_null(double value, bool present)
{
    return present ? json(value) : json(nullptr);
}

static json extents_info(const Stone& stone)
{
    Extents e = stone_extents(stone);
    bool any = e.min_x <= e.max_x;
    return {
        {"min_x", number_or_null(e.min_x, any)},
        {"max_x", number_or_null(e.max_x, any)},
        {"min_y", number_or_null(e.min_y, any)},
        {"max_y", number_or_null(e.max_y, any)},
        {"min_z", number_or_null(e.min_z, any)},
        {"max_z", number_or_null(e.max_z, any)},
        {"pavilion_top", number_or_null(e.pavilion_top, e.pavilion_top > -1e10)},
        {"crown_bottom", number_or_null(e.crown_bottom, e.crown_bottom < 1e10)},
    };
}

static json facet_info(const Stone& stone, const Facet& f)
{
    AngleIndex ai = angle_and_index(stone, f.a, f.b, f.c);
    json corners = json::array();
    for (const Vec3& v : ::corners(f))
        corners.push_back({v.x, v.y, v.z});
    return {
        {"tier", f.tier},
        {"name", f.name.empty() ? json(nullptr) : json(f.name)},
        {"a", f.a},
        {"b", f.b},
        {"c", f.c},
        {"angle", ai.angle},
        {"index", number_or_null(ai.index, ai.index != NO_INDEX)},
        {"corners", corners},
    };
}

// The figures of the listing, each null where the listing leaves it out.
void proportions_info(const Stone& stone, json& j)
{
    Proportions p = stone_proportions(stone);
    double w = p.width, h = p.height;
    j["lw"] = number_or_null(p.length / w, p.shown);
    j["tw"] = number_or_null(p.table / w, p.table_shown);
    j["tl"] = number_or_null(p.table / p.length, p.table_shown);
    j["pw"] = number_or_null(p.pavilion / w, p.pavilion_shown);
    j["cw"] = number_or_null(p.crown / w, p.crown_shown);
    j["hw"] = number_or_null(h / w, p.height_shown);
    j["ph"] = number_or_null(p.pavilion / h, p.depth_split_shown);
    j["ch"] = number_or_null(p.crown / h, p.depth_split_shown);
    j["vol_w3"] = number_or_null(p.volume / (w * w * w), p.shown);
    j["l"] = number_or_null(p.length, p.shown);
    j["w"] = number_or_null(w, p.shown);
    j["t"] = number_or_null(p.table, p.table_shown);
    j["p"] = number_or_null(p.pavilion, p.pavilion_shown);
    j["c"] = number_or_null(p.crown, p.crown_shown);
    j["h"] = number_or_null(h, p.height_shown);
}

// The stone's size in millimetres when it is cut width_mm wide, and its
// weight when the specific gravity is given too.
static void size_info(const Stone& stone, double width_mm, double sg, json& j)
{
    Proportions p = stone_proportions(stone);
    const double mm = width_mm / p.width;  // millimetres per stone unit
    j["length_mm"] = number_or_null(p.length * mm, p.shown);
    j["width_mm"] = number_or_null(width_mm, p.shown);
    j["height_mm"] = number_or_null(p.height * mm, p.shown && p.height_shown);
    if (sg > 0)
        j["carats"] = number_or_null(weight_in_carats(p, width_mm, sg), p.shown);
}

static json design_info(const Stone& stone)
{
    json facets = json::array();
    for (const Facet* f = stone.first; f; f = f->next)
        facets.push_back(facet_info(stone, *f));
    double table = table_extent(stone).extent;
    return {
        {"facet_count", stone.facet_count},
        {"sloped_count", stone.sloped_count},
        {"tier_counter", stone.tier_counter},
        {"symmetry", stone.symmetry},
        {"mirror", stone.mirror},
        {"gear_teeth", stone.gear_teeth},
        {"bottom_index", stone.bottom_index},
        {"refractive_index", stone.refractive_index},
        {"extents", extents_info(stone)},
        {"table_extent", number_or_null(table, table != 0)},
        {"volume", stone_volume(stone)},
        {"facets", facets},
    };
}

// ---- commands ---------------------------------------------------------------

// Standard output written and flushed; EXIT_USAGE when it could not be.
int output_status()
{
    if (std::ferror(stdout) || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "orlith-tool: cannot write the output\n");
        return EXIT_USAGE;
    }
    return EXIT_DONE;
}

// The option's value as a number, all of it; false when it is not one.
bool number_option(const ToolArguments& args, const char* name, double& value)
{
    std::string text = option(args, name);
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == 0 && std::isfinite(value);
}

struct MeasureRange {
    const char* name;
    double low, high;
};

// The widths and specific gravities of stones: beyond them the millimetres
// and the weight are no figure a cutter could use, or no number at all.
const MeasureRange MEASURE_RANGES[] = {
    {"--width-mm", 0.01, 1000},
    {"--sg", 0.5, 30},
};

bool measures_in_range(const ToolArguments& args)
{
    for (const MeasureRange& range : MEASURE_RANGES) {
        double value;
        if (option(args, range.name).empty())
            continue;
        if (!number_option(args, range.name, value) || value < range.low || value > range.high) {
            std::fprintf(stderr, "orlith-tool: %s must be between %g and %g\n", range.name,
                         range.low, range.high);
            return false;
        }
    }
    return true;
}

bool size_options(const ToolArguments& args, double& width_mm, double& sg)
{
    const bool width = number_option(args, "--width-mm", width_mm);
    return !number_option(args, "--sg", sg) || width;
}

static int command_info(const ToolArguments& args)
{
    if (!measures_in_range(args))
        return usage();
    double width_mm = 0, sg = 0;
    if (!size_options(args, width_mm, sg)) {
        std::fprintf(stderr, "orlith-tool: --sg needs --width-mm with it\n");
        return usage();
    }
    Stone stone;
    int status = read_design(stone, args.files[0], option(args, "--from"));
    if (status != EXIT_DONE)
        return status;
    json j = design_info(stone);
    proportions_info(stone, j);
    j["largest_meet_gap"] = largest_meet_gap(stone);
    if (width_mm > 0)
        size_info(stone, width_mm, sg, j);
    // A name in an old PC code page is no UTF-8: its bytes become U+FFFD.
    std::fputs((j.dump(2, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
    return output_status();
}

// The listing as a file holds it; the title is the file name as given.
// After the listing, the number of each tier in it, which --set, --pin and
// diff take where several tiers share a name: a table of its own, so that
// the listing stays the one the program's L writes.
static void write_tier_numbers(const Stone& stone, std::FILE* out, int indent)
{
    const std::vector<ListedTier> tiers = listed_tiers(stone);
    if (tiers.empty())
        return;
    const std::string margin(std::abs(indent), ' ');
    std::fprintf(out, "\n%sTIER NUMBERS\n\n%s  No.  name  angle  facets\n", margin.c_str(),
                 margin.c_str());
    for (const ListedTier& t : tiers)
        std::fprintf(out, "%s%5d  %-4s %6.2f  %6zu\n", margin.c_str(), t.tier, t.name.c_str(),
                     t.angle, t.items.size());
    std::fflush(out);
}

static int command_list(const ToolArguments& args)
{
    double indent = 8;
    if (!option(args, "--indent").empty() &&
        (!number_option(args, "--indent", indent) || indent != std::trunc(indent) ||
         std::fabs(indent) > MAX_LIST_INDENT)) {
        std::fprintf(stderr, "orlith-tool: --indent takes a whole number from %d to %d\n",
                     -MAX_LIST_INDENT, MAX_LIST_INDENT);
        return usage();
    }
    Stone stone;
    int status = read_design(stone, args.files[0], option(args, "--from"));
    if (status != EXIT_DONE)
        return status;
    write_listing(stone, stdout, args.files[0].c_str(), static_cast<int>(indent));
    write_tier_numbers(stone, stdout, static_cast<int>(indent));
    return output_status();
}

static int write_design_format_missing(const std::string& to)
{
    std::fprintf(stderr, "orlith-tool: no writer for %s files\n", to.c_str());
    return EXIT_USAGE;
}

int write_design(Stone& stone, const std::string& path, const std::string& to)
{
    const Format* format = find_format(to);
    if (!format)
        return write_design_format_missing(to);
    return format->write(stone, path);
}

static int command_usage(const char* name);

static int command_convert(const ToolArguments& args)
{
    if (!measures_in_range(args))
        return usage();
    std::string to = option(args, "--to");
    if (is_mesh_format(to))
        return convert_to_mesh(args);
    if (!option(args, "--width-mm").empty()) {
        std::fprintf(stderr, "orlith-tool convert: --width-mm is an option of --to stl|obj only\n");
        return command_usage("convert");
    }
    if (to.empty()) {
        std::fprintf(stderr, "orlith-tool: convert needs --to\n");
        return command_usage("convert");
    }
    if (!find_format(to))
        return write_design_format_missing(to);
    Stone stone;
    int status = read_design(stone, args.files[0], option(args, "--from"));
    if (status != EXIT_DONE)
        return status;
    return write_design(stone, args.files[1], to);
}

// One option of a command, as its help explains it.
struct CommandOption {
    const char* name;        // a row of OPTIONS
    const char* meaning;     // what it gives
    const char* by_default;  // what holds when it is not given; nullptr: it must be given
};

// Options several commands take, with one meaning for all.
const CommandOption FROM = {"--from", "the format of FILE", "told from its first bytes"};
const CommandOption RI = {"--ri", "the refractive index", "the design's"};
const CommandOption HEAD = {"--head", "half-angle in degrees of the viewer's head's cone",
                            "0, no head"};
const CommandOption PAVILION = {
    "--pavilion", "dark: light through the pavilion is lost, as set; lit: the sky lights it too",
    "dark"};
const CommandOption BOUNCES = {"--bounces", "hits inside the stone before a ray ends", "20"};
const CommandOption WIDTH_MM = {"--width-mm", "sizes in millimetres for a stone this wide",
                                "the design's own units"};
// The re-cut's angle grid and the stone size its meets' gap is told at.
const CommandOption STEP = {"--step",
                            "the angle grid in degrees the changed angles end on, from 0.001 to "
                            "5; 0 keeps them continuous and the meets exact",
                            "0.01"};
const CommandOption GAP_WIDTH_MM = {
    "--width-mm", "the stone's width at which the meets' gap is given in millimetres", "10"};
// The material a re-cut or a search moves the design to.
const CommandOption MATERIAL = {
    "--ri", "the refractive index the design is given first; OUT carries it", "the design's"};
const CommandOption SG = {"--sg", "weight in carats at this specific gravity (with --width-mm)",
                          "no weight"};

// A command takes the options of its row and refuses any other; its usage
// line shows them and its help explains them. A new option needs its row in
// OPTIONS as well.
struct Command {
    const char* name;
    int file_count;                      // file names it takes
    std::vector<CommandOption> options;  // the options it takes
    const char* usage;                   // its line of the usage text
    int (*run)(const ToolArguments& args);
};

const Command COMMANDS[] = {
    {"info",
     1,
     {FROM, WIDTH_MM, SG},
     "info FILE [--from bin|text|gdp3da] [--width-mm W [--sg G]]",
     command_info},
    {"convert",
     2,
     {{"--to", "the format of OUT", nullptr},
      FROM,
      {"--width-mm", "with stl or obj, the mesh scaled to this width in millimetres",
       "the design's own units"}},
     "convert IN OUT --to bin|text|gdp3da|stl|obj [--from bin|text|gdp3da] [--width-mm W]",
     command_convert},
    {"list",
     1,
     {{"--indent", "spaces before each line; negative for the indented header layout", "8"}, FROM},
     "list FILE [--indent N] [--from bin|text|gdp3da]",
     command_list},
    {"optics",
     1,
     {{"--tilt", "the stone's tilts in degrees: a list, or A to B in steps of S", "0"},
      {"--plot", "also draws iso and cos against the tilt into this file", "no plot"},
      RI,
      HEAD,
      PAVILION,
      BOUNCES,
      {"--size", "pixels along each side of the frame", "256"},
      FROM},
     "optics FILE [--tilt A,B,...|A:B:S] [--plot OUT.svg|OUT.png] [--ri N] [--head DEG] "
     "[--pavilion dark|lit] [--bounces N] [--size N] [--from bin|text|gdp3da]",
     command_optics},
    {"render",
     2,
     {{"--light",
       "iso an even sky, cos brightest overhead, random 200 small sources, aset the sky's bands "
       "in colour",
       "iso"},
      {"--tilt", "the stone's tilt in degrees", "0"},
      {"--dispersion", "the index's spread from blue to red: each colour traced at its own index",
       "one index for all"},
      RI,
      HEAD,
      PAVILION,
      BOUNCES,
      {"--size", "pixels along each side of the picture", "512"},
      FROM},
     "render FILE OUT.png [--light iso|cos|random|aset] [--tilt A] [--dispersion D] [--ri N] "
     "[--head DEG] [--pavilion dark|lit] [--bounces N] [--size N] [--from bin|text|gdp3da]",
     command_render},
    {"sheet",
     2,
     {{"--render", "adds the face-up picture and its figures", "no picture"},
      {"--title", "the sheet's title", "FILE's name"},
      {"--paper", "the paper size", "a4"},
      WIDTH_MM,
      SG,
      FROM},
     "sheet FILE OUT.pdf|OUT.svg|OUT.png [--render] [--title T] [--paper a4|letter] "
     "[--width-mm W [--sg G]] [--from bin|text|gdp3da]",
     command_sheet},
    {"recut",
     2,
     {{"--set", "the new angles in degrees, each tier by its name or number", nullptr},
      STEP,
      GAP_WIDTH_MM,
      MATERIAL,
      {"--pin", "followers whose angles stay as they are, by name or number", "none"},
      {"--to", "the format of OUT", "text"},
      FROM},
     "recut FILE OUT --set TIER=ANGLE[,TIER=ANGLE...] [--pin TIER,...] [--step DEG] [--width-mm W] "
     "[--ri R] "
     "[--to bin|text|gdp3da] [--from bin|text|gdp3da]",
     command_recut},
    {"optimise",
     2,
     {{"--tiers", "the tiers searched, by name or number",
       "the tier that leads each side, the tiers cut to its meets following; then those that "
       "can move on their own too"},
      {"--range",
       "degrees each tier may move either way of its angle, from 0.01 to 30 and at least --step",
       "5"},
      {"--merit", "the figures of optics weighed into the merit, negative weights too",
       "iso:1,cos:1,see_through:-2"},
      {"--tilt", "the tilts in degrees the figures are averaged over", "0:30:10"},
      {"--head", "half-angle in degrees of the viewer's head's cone the merit is judged under",
       "10"},
      {"--critical-margin",
       "degrees each pavilion tier above the critical angle keeps above it (or its own angle)",
       "0.5"},
      {"--hold", "KEY=LOW:HIGH keeps info's tw, cw, pw or hw within LOW to HIGH",
       "tw and cw within 15 % of their start"},
      {"--see-through-slack",
       "points of see_through a design may show beyond the start's at a searched tilt", "0"},
      {"--evaluations", "re-cuts and frames the search may spend", "800"},
      {"--starts", "local searches: from the design's angles, then from random ones", "8"},
      {"--seed", "of the random starts", "1"},
      {"--size", "pixels along each side of the frames while searching", "256"},
      {"--candidates", "a folder for up to four more designs, candidate-1.txt and on",
       "the best alone"},
      STEP,
      GAP_WIDTH_MM,
      MATERIAL,
      FROM},
     "optimise FILE OUT [--tiers T,T,...] [--range R] [--merit FIGURE:W,...] [--tilt A:B:S] "
     "[--head DEG] [--critical-margin DEG] [--hold KEY=LOW:HIGH,...] [--see-through-slack P] "
     "[--evaluations N] [--starts K] [--seed S] [--size N] [--candidates DIR] [--step DEG] "
     "[--width-mm W] [--ri R] [--from bin|text|gdp3da]",
     command_optimise},
    {"tolerance",
     1,
     {{"--angle-error", "sigma of each tier's angle error in degrees, from 0 to 5", "0.05"},
      {"--index-error", "sigma of each tier's index error in teeth, from 0 to 5", "0"},
      {"--depth-error", "sigma in millimetres each tier goes past its meet, from 0 to 1", "0"},
      {"--samples", "the stones cut, from 1 to 100000", "200"},
      {"--seed", "of the errors: the same seed gives the same figures", "1"},
      GAP_WIDTH_MM,
      {"--tilt", "the stone's tilts in degrees: a list, or A to B in steps of S", "0"},
      {"--size", "pixels along each side of the frames", "256"},
      FROM},
     "tolerance FILE [--angle-error DEG] [--index-error TEETH] [--depth-error MM] [--samples N] "
     "[--seed S] [--width-mm W] [--tilt A,B,...|A:B:S] [--size N] [--from bin|text|gdp3da]",
     command_tolerance},
    {"diff",
     2,
     {{"--json", "prints JSON in place of the text", "text"},
      {"--optics", "adds both designs' face-up figures at tilt 0", "no figures"},
      FROM},
     "diff A B [--json] [--optics] [--from bin|text|gdp3da]",
     command_diff},
};

struct Option {
    const char* name;
    const char* values;  // the values it takes; empty: any; nullptr: none, a switch
    bool list = false;   // a list: given again, its items join the first's
};

// Every option of any command; "--help" goes with every command.
const Option OPTIONS[] = {
    {"--from", "bin|text|gdp3da"},
    {"--to", "bin|text|gdp3da|stl|obj"},
    {"--indent", ""},
    {"--width-mm", ""},
    {"--sg", ""},
    {"--tilt", ""},
    {"--ri", ""},
    {"--head", ""},
    {"--pavilion", "dark|lit"},
    {"--bounces", ""},
    {"--size", ""},
    {"--light", "iso|cos|random|aset"},
    {"--dispersion", ""},
    {"--title", ""},
    {"--paper", "a4|letter"},
    {"--plot", ""},
    {"--render", nullptr},
    {"--set", "", true},
    {"--tiers", "", true},
    {"--range", ""},
    {"--merit", "", true},
    {"--critical-margin", ""},
    {"--hold", "", true},
    {"--see-through-slack", ""},
    {"--evaluations", ""},
    {"--starts", ""},
    {"--seed", ""},
    {"--candidates", ""},
    {"--step", ""},
    {"--angle-error", ""},
    {"--index-error", ""},
    {"--depth-error", ""},
    {"--samples", ""},
    {"--json", nullptr},
    {"--optics", nullptr},
    {"--pin", "", true},
    {"--help", nullptr},
};

static const Option* find_option(const std::string& name)
{
    for (const Option& o : OPTIONS)
        if (name == o.name)
            return &o;
    return nullptr;
}

// ---- command line -----------------------------------------------------------

// What the exit statuses mean, as the usage ends.
static const char* const EXIT_STATUS_TEXT =
    "exit status: 0 done; warnings do not fail\n"
    "             1 the reader refused the content, the stone cannot be evaluated (it is\n"
    "               not closed), or a value no plane can hold\n"
    "             2 usage, an unreadable input or an unwritable output\n";

// The command's options, one line each: its meaning and what holds without it.
static void print_options(std::FILE* out, const Command& command)
{
    int width = 0;
    for (const CommandOption& o : command.options)
        width = std::max(width, static_cast<int>(std::strlen(o.name)));
    for (const CommandOption& o : command.options) {
        const Option* row = find_option(o.name);
        const std::string by_default =
            o.by_default ? std::string("default: ") + o.by_default : "needed";
        std::fprintf(out, "  %-*s  %s%s (%s)\n", width, o.name, o.meaning,
                     row && row->list ? "; given again, the lists join" : "", by_default.c_str());
    }
}

// The usage of one command with its options, or of every command when command
// is null, then the exit statuses.
static void print_usage(std::FILE* out, const Command* command)
{
    const char* lead = "usage: ";
    for (const Command& c : COMMANDS) {
        if (command && command != &c)
            continue;
        std::fprintf(out, "%sorlith-tool %s\n", lead, c.usage);
        lead = "       ";
    }
    if (command)
        print_options(out, *command);
    else
        std::fprintf(out, "%sorlith-tool help [COMMAND]\n%sorlith-tool --help\n", lead, lead);
    std::fputs(EXIT_STATUS_TEXT, out);
}

int usage()
{
    print_usage(stderr, nullptr);
    return EXIT_USAGE;
}

static const Command* find_command(const std::string& name)
{
    for (const Command& command : COMMANDS)
        if (name == command.name)
            return &command;
    return nullptr;
}

// The usage line of the command named, on standard error; returns EXIT_USAGE.
static int command_usage(const char* name)
{
    print_usage(stderr, find_command(name));
    return EXIT_USAGE;
}

static bool value_allowed(const Option& option, const std::string& value)
{
    if (!*option.values)
        return true;
    std::string values = std::string("|") + option.values + "|";
    return !value.empty() && values.find("|" + value + "|") != std::string::npos;
}

bool parse_arguments(int argc, char** argv, ToolArguments& args)
{
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (!options_end && word == "--") {
            options_end = true;
            continue;
        }
        if (!options_end && word.rfind("--", 0) == 0) {
            const Option* found = find_option(word);
            if (!found) {
                std::fprintf(stderr, "orlith-tool: unknown option %s\n", printable(word).c_str());
                return false;
            }
            const bool again = args.options.count(word) != 0;
            if (again && !found->list) {
                std::fprintf(stderr, "orlith-tool: %s is given twice\n", found->name);
                return false;
            }
            if (!found->values) {
                args.options[word] = word;  // a switch is given by its name
                continue;
            }
            if (i + 1 >= argc || !value_allowed(*found, argv[i + 1])) {
                std::fprintf(stderr, "orlith-tool: %s takes %s\n", found->name,
                             *found->values ? found->values : "a value");
                return false;
            }
            std::string& value = args.options[word];
            if (again)
                value += ',';
            value += argv[++i];
        } else if (args.command.empty()) {
            args.command = word;
        } else {
            args.files.push_back(word);
        }
    }
    return true;
}

// The first option given that the command does not take, or nullptr.
static const char* option_refused(const Command& command, const ToolArguments& args)
{
    for (const auto& given : args.options) {
        bool taken = given.first == "--help";
        for (const CommandOption& o : command.options)
            taken = taken || given.first == o.name;
        if (!taken)
            return given.first.c_str();
    }
    return nullptr;
}

// help [COMMAND] and --help: the usage on standard output.
static int help(const ToolArguments& args)
{
    const std::string name =
        args.command == "help" ? (args.files.empty() ? "" : args.files[0]) : args.command;
    if (args.command == "help" && args.files.size() > 1) {
        std::fprintf(stderr, "orlith-tool: help takes one command at most\n");
        return usage();
    }
    const Command* command = find_command(name);
    if (!name.empty() && !command) {
        std::fprintf(stderr, "orlith-tool: unknown command %s\n", printable(name).c_str());
        return usage();
    }
    print_usage(stdout, command);
    return output_status();
}

namespace {
sigset_t ignored_signals;
}

bool ignored_at_start(int signal_number)
{
    return sigismember(&ignored_signals, signal_number) == 1;
}

// Notes the signals that come ignored, before any handler of ours is set.
static void note_ignored_signals()
{
    sigemptyset(&ignored_signals);
    for (int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction now;
        if (sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            sigaddset(&ignored_signals, signal_number);
    }
}

int tool_main(int argc, char** argv)
{
    note_ignored_signals();
    ToolArguments args;
    if (!parse_arguments(argc, argv, args))
        return usage();
    if (args.command == "help" || args.options.count("--help"))
        return help(args);
    const Command* command = find_command(args.command);
    if (!command) {
        if (!args.command.empty())
            std::fprintf(stderr, "orlith-tool: unknown command %s\n",
                         printable(args.command).c_str());
        return usage();
    }
    if (const char* refused = option_refused(*command, args)) {
        std::fprintf(stderr, "orlith-tool %s: %s is not an option of %s\n", command->name, refused,
                     command->name);
        print_usage(stderr, command);
        return EXIT_USAGE;
    }
    if (static_cast<int>(args.files.size()) != command->file_count) {
        print_usage(stderr, command);
        return EXIT_USAGE;
    }
    return command->run(args);
}
