// orlith-tool optics and render: the face-up figures as JSON and the face-up
// picture as a PNG.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "optics/optics.h"
#include "tool/tool.h"

using json = nlohmann::ordered_json;

// Evaluates a closed design seen face-up and reports the result as JSON figures, a plot or a PNG
// picture. Options are checked before the design is read, so a bad option costs no work. The
// design then becomes one set of planes, which serves every tilt of a series. The FaceUp settings
// carry the choices through: options fill them first, and the design supplies the refractive index
// afterwards if none was given. The helpers that read tilts, check closure and format figures also
// serve the other commands.
constexpr double MAX_TILT = 89;        // degrees either way
constexpr double SERIES_SLACK = 1e-9;  // a series reaches its end this close to it
constexpr int MAX_TILTS = 1000;        // more frames than this is a slip of the keyboard
constexpr int MIN_SIZE = 16, MAX_SIZE = 4096;
constexpr int MAX_BOUNCES = 1000;
constexpr int RENDER_SIZE = 512;  // the picture's default side
constexpr double MAX_HEAD = 90;   // a head of 90 degrees hides the whole sky

// Hands back the status of usage(), so a command can print its message and leave in one return
// statement.
static int refuse(const char* text)
{
    std::fprintf(stderr, "orlith-tool: %s\n", text);
    return usage();
}

// The option as a whole number from low to high; fallback when not given.
static bool whole_option(const ToolArguments& args, const char* name, int low, int high, int& value)
{
    if (option(args, name).empty())
        return true;
    double number;
    // The order matters: number is only set once number_option has succeeded, and the range test
    // comes before the cast to int below. A value such as 2.5 differs from its truncation and is
    // refused.
    if (!number_option(args, name, number) || number != std::trunc(number) || number < low ||
        number > high)
        return false;
    value = static_cast<int>(number);
    return true;
}

// The whole text has to be a number: strtod stops at the first character it can't use, so "12x"
// leaves end on the x. Empty text needs its own test, because there end already stands on the
// terminator. The value is written even when the answer is false.
static bool tilt_number(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == 0 && std::isfinite(value) && std::fabs(value) <= MAX_TILT;
}

// Splits the text at its separator, then reads it either as a list of angles or as first, last and
// step. Empty text means the single tilt 0. Parsed angles are appended, so the caller passes an
// empty vector, and after a false return the vector may hold part of a list.
bool parse_tilts(const std::string& text, std::vector<double>& tilts)
{
    if (text.empty()) {
        tilts = {0};
        return true;
    }
    std::vector<std::string> parts;
    // One colon anywhere makes the text a series, so the two forms can't be mixed: "0,5:10:5"
    // splits at the colons and then fails on "0,5".
    char separator = text.find(':') != std::string::npos ? ':' : ',';
    for (size_t start = 0;;) {
        size_t end = text.find(separator, start);
        // A separator at the end still yields a last, empty part, which makes "0,10," a refusal
        // rather than a list of two.
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (separator == ',') {
        for (const std::string& part : parts) {
            double tilt;
            if (!tilt_number(part, tilt))
                return false;
            tilts.push_back(tilt);
        }
        return tilts.size() <= MAX_TILTS;
    }
    double first, last, step;
    char* end = nullptr;
    if (parts.size() != 3 || !tilt_number(parts[0], first) || !tilt_number(parts[1], last))
        return false;
    step = std::strtod(parts[2].c_str(), &end);
    if (parts[2].empty() || *end != 0 || !(step > 0) || !std::isfinite(step) || last < first)
        return false;
    // In floating point 0.3 / 0.1 comes out just below 3, so without the slack 0:0.3:0.1 would
    // lose its last tilt. With it the quotient is slightly above 3 and floor gives 3 steps, which
    // means four tilts.
    double steps = std::floor((last - first + SERIES_SLACK) / step);
    // A series has one tilt more than it has steps, so 999 steps make the full 1000. A tiny step
    // with a huge or infinite quotient ends here too, before the loop counts in int.
    if (steps >= MAX_TILTS)
        return false;
    for (int k = 0; k <= steps; k++) {
        // Multiplying instead of adding step by step keeps rounding errors from piling up. A tilt
        // that lands within the slack of the end, or just past it, becomes exactly last.
        double tilt = first + k * step;
        tilts.push_back(tilt > last - SERIES_SLACK ? last : tilt);
    }
    return true;
}

// The settings both commands share, from the options; false after a message.
static bool face_up_options(const ToolArguments& args, FaceUp& settings)
{
    if (!option(args, "--ri").empty() && (!number_option(args, "--ri", settings.refractive_index) ||
                                          settings.refractive_index < MIN_REFRACTIVE ||
                                          settings.refractive_index > MAX_REFRACTIVE)) {
        refuse("--ri takes a number from 1 to 10");
        return false;
    }
    if (!option(args, "--head").empty() &&
        (!number_option(args, "--head", settings.head_deg) || settings.head_deg < 0 ||
         settings.head_deg > MAX_HEAD)) {
        refuse("--head takes degrees from 0 to 90");
        return false;
    }
    // Every value but "lit", a missing option included, gives the dark pavilion.
    settings.pavilion = option(args, "--pavilion") == "lit" ? PAVILION_LIT : PAVILION_DARK;
    if (!whole_option(args, "--bounces", 1, MAX_BOUNCES, settings.bounces)) {
        refuse("--bounces takes a whole number from 1 to 1000");
        return false;
    }
    if (!whole_option(args, "--size", MIN_SIZE, MAX_SIZE, settings.size)) {
        refuse("--size takes a whole number from 16 to 4096");
        return false;
    }
    return true;
}

// Adds a likely cause to a refusal the caller has already printed. It stays silent when no such
// pair is found and doesn't affect the exit status.
void name_facets_in_one_plane(const Stone& stone)
{
    int first, second;
    if (facets_in_one_plane(stone, first, second))
        std::fprintf(stderr, "Facets %d and %d lie in one plane\n", first, second);
}

// A failed read passes its own status through, while a design that reads well but doesn't close
// becomes EXIT_REFUSED. Callers go on with the stone only after EXIT_DONE.
int read_closed_design(Stone& stone, const ToolArguments& args)
{
    int status = read_design(stone, args.files[0], option(args, "--from"));
    if (status == EXIT_DONE && !stone_is_closed(stone)) {
        std::fprintf(stderr, "Stone is not closed: optics needs a crown and a pavilion\n");
        name_facets_in_one_plane(stone);
        return EXIT_REFUSED;
    }
    return status;
}

// Reads a closed design and lays out its planes; the design's R.I. unless
// --ri gave one (the readers keep it within the program's range).
static int read_evaluable(const ToolArguments& args, Stone& stone, FaceUp& settings,
                          OpticsPlanes& planes)
{
    int status = read_closed_design(stone, args);
    if (status != EXIT_DONE)
        return status;
    // This has to follow the read, since the design's index isn't known earlier. An index from
    // --ri is already in settings by now and must not be overwritten.
    if (option(args, "--ri").empty())
        settings.refractive_index = stone.refractive_index;
    planes = optics_planes(stone);
    return EXIT_DONE;
}

// The figures of a frame, or their mean, as the JSON gives them.
json figures_json(const FaceUpFigures& f)
{
    json j, aset;
    // The table holds a name and a member pointer for each figure, so an entry added there appears
    // in the JSON without a change here. Those marked as a band are grouped under "aset".
    for (const FaceUpFigure& figure : FACE_UP_FIGURES)
        (figure.band ? aset : j)[figure.name] = f.*figure.frame;
    // The ordered JSON type keeps insertion order, so the group comes after the plain figures.
    j["aset"] = aset;
    return j;
}

// Merges the figures into the same object as the tilt instead of nesting them, with the tilt as
// the first key.
json tilt_figures(double tilt, const FaceUpFigures& figures)
{
    json frame = {{"tilt", tilt}};
    frame.update(figures_json(figures));
    return frame;
}

// Uses the default settings with only the refractive index taken from the design, so no
// command-line option changes these figures.
json default_figures(const Stone& stone)
{
    FaceUp settings;
    settings.refractive_index = stone.refractive_index;
    FaceUpFigures figures;
    face_up_figures(optics_planes(stone), settings, figures);
    return tilt_figures(settings.tilt_deg, figures);
}

// Adds share of the frame's figures to sum.
static void add_figures(FaceUpFigures& sum, const FaceUpFigures& frame, double share)
{
    // With a share of 1/n for each of n frames the sum ends as their mean: four tilts add a
    // quarter of each frame. The sum therefore has to start at zero.
    for (const FaceUpFigure& figure : FACE_UP_FIGURES)
        sum.*figure.frame += share * frame.*figure.frame;
}

// Evaluates the tilts one after another into three places at once: the JSON series, the plot's
// curves and the running mean. The plot is drawn only after the JSON has gone out.
int command_optics(const ToolArguments& args)
{
    FaceUp settings;
    std::vector<double> tilts;
    if (!face_up_options(args, settings))
        return EXIT_USAGE;
    if (!parse_tilts(option(args, "--tilt"), tilts))
        return refuse(
            "--tilt takes A,B,... or A:B:S with S > 0, at most 1000 tilts, each within +-89");
    const std::string plot_path = option(args, "--plot");
    SheetFormat plot_format;
    // plot_format is set only when a plot was asked for, and the early return after the JSON keeps
    // it from being read otherwise.
    if (!plot_path.empty() && !drawing_format(plot_path, {SHEET_SVG, SHEET_PNG}, plot_format))
        return refuse("--plot writes OUT.svg or OUT.png");
    Stone stone;
    OpticsPlanes planes;
    int status = read_evaluable(args, stone, settings, planes);
    if (status != EXIT_DONE)
        return status;
    json series = json::array();
    FaceUpFigures sum;
    TiltPlot plot;
    plot.title = std::filesystem::path(args.files[0]).filename().string();
    std::atomic<int64_t> rows{0};
    settings.rows_done = &rows;
    // Progress is counted in picture rows over the whole series: 4 tilts at size 256 make 1024
    // rows. The counter is shared by all frames and isn't reset between them.
    with_progress(static_cast<int64_t>(tilts.size()) * settings.size, rows, [&] {
        for (double tilt : tilts) {
            settings.tilt_deg = tilt;
            FaceUpFigures figures;
            face_up_figures(planes, settings, figures);
            plot.tilts.push_back(tilt);
            plot.iso.push_back(figures.iso);
            plot.cos.push_back(figures.cos);
            series.push_back(tilt_figures(tilt, figures));
            add_figures(sum, figures, 1.0 / tilts.size());
        }
    });
    json j = {{"ri", settings.refractive_index},
              {"head_deg", settings.head_deg},
              {"pavilion", settings.pavilion == PAVILION_LIT ? "lit" : "dark"},
              {"bounces", settings.bounces},
              {"size", settings.size},
              {"tilts", series}};
    // For a single tilt the mean would only repeat that frame, so it is left out.
    if (tilts.size() > 1)
        j["mean"] = figures_json(sum);
    // The figures first: a command that fails on standard output leaves no plot.
    std::fputs((j.dump(2) + "\n").c_str(), stdout);
    status = output_status();
    if (status != EXIT_DONE || plot_path.empty())
        return status;
    std::string bytes;
    return write_drawing(stone, plot_path, render_tilt_plot(plot, plot_format, bytes), bytes);
}

// Fills the sheet's figures and picture from one set of planes, with default settings and the
// design's own refractive index.
void face_up_for_sheet(const Stone& stone, SheetPicture& picture)
{
    const OpticsPlanes planes = optics_planes(stone);
    FaceUp settings;
    settings.refractive_index = stone.refractive_index;
    FaceUpFigures figures;
    face_up_figures(planes, settings, figures);
    picture.iso = figures.iso;
    picture.cos = figures.cos;
    // The size is raised only after the figures are taken, so they are computed at the same
    // default size as in default_figures, whatever side the picture has.
    settings.size = picture.size = RENDER_SIZE;
    render_face_up(planes, settings, picture.rgb);
}

constexpr double MAX_DISPERSION = 1;

int command_render(const ToolArguments& args)
{
    SheetFormat format;
    if (!drawing_format(args.files[1], {SHEET_PNG}, format))
        return refuse("render writes OUT.png");
    FaceUp settings;
    // Set before the options are read, because whole_option leaves the value alone when --size
    // isn't given.
    settings.size = RENDER_SIZE;
    if (!face_up_options(args, settings))
        return EXIT_USAGE;
    if (!option(args, "--tilt").empty() && !tilt_number(option(args, "--tilt"), settings.tilt_deg))
        return refuse("render's --tilt takes one angle within +-89");
    std::string light = option(args, "--light");
    // A missing or unmatched --light falls through to LIGHT_ISO.
    settings.light = light == "cos"      ? LIGHT_COS
                     : light == "random" ? LIGHT_RANDOM
                     : light == "aset"   ? LIGHT_ASET
                                         : LIGHT_ISO;
    settings.dispersed = !option(args, "--dispersion").empty();
    if (settings.dispersed && (!number_option(args, "--dispersion", settings.dispersion) ||
                               settings.dispersion < 0 || settings.dispersion > MAX_DISPERSION))
        return refuse("--dispersion takes a number from 0 to 1");
    Stone stone;
    OpticsPlanes planes;
    int status = read_evaluable(args, stone, settings, planes);
    if (status != EXIT_DONE)
        return status;
    // Red bends least: its index is the lowest of the three.
    if (settings.dispersed &&
        dispersed_index(settings.refractive_index, settings.dispersion, CHANNEL_NM[0]) < 1)
        return refuse(
            "--dispersion is too large for the R.I.: red light would have an index below 1");
    std::vector<uint8_t> rgb;
    std::string png;
    std::atomic<int64_t> rows{0};
    settings.rows_done = &rows;
    with_progress(settings.size, rows, [&] { render_face_up(planes, settings, rgb); });
    // The PNG is built in memory first, so a failed encoding returns before write_stream is given
    // the output path.
    if (!encode_rgb_png(rgb, settings.size, settings.size, png)) {
        std::fprintf(stderr, "orlith-tool: the picture could not be encoded\n");
        return EXIT_USAGE;
    }
    return write_stream(stone, args.files[1],
                        [&](Stone&, FILE* out) { std::fwrite(png.data(), 1, png.size(), out); });
}
