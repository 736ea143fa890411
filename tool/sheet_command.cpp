// orlith-tool sheet FILE OUT.pdf|OUT.svg|OUT.png: the printable design sheet.
#include <algorithm>
#include <filesystem>

#include "sheets/sheets.h"
#include "tool/tool.h"

// Turns a design file into a printable drawing whose format follows from the output's name. The
// name and the options are checked before the design is read, so a mistyped command stops early.
// The sheet is then rendered into memory, and the bytes reach the target only when rendering
// reports no failure. The extension table and the writing step take their formats and results as
// parameters, so other drawings can use them too.
struct SheetExtension {
    const char* extension;
    SheetFormat format;
};

const SheetExtension SHEET_EXTENSIONS[] = {
    {".pdf", SHEET_PDF},
    {".svg", SHEET_SVG},
    {".png", SHEET_PNG},
};

bool drawing_format(const std::string& path, const std::vector<SheetFormat>& allowed,
                    SheetFormat& format)
{
    const std::string extension = std::filesystem::path(path).extension().string();
    for (const SheetExtension& e : SHEET_EXTENSIONS)
        if (extension == e.extension &&
            std::find(allowed.begin(), allowed.end(), e.format) != allowed.end()) {
            format = e.format;
            return true;
        }
    return false;
}

int write_drawing(Stone& stone, const std::string& path, int result, const std::string& bytes)
{
    // Any result other than these two goes on to be written.
    switch (result) {
    case SHEET_NO_FONT:
        std::fprintf(stderr, "Font DejaVu Sans not found\n");
        return EXIT_USAGE;
    case SHEET_FAILED:
        std::fprintf(stderr, "orlith-tool: cannot draw %s\n", printable(path).c_str());
        return EXIT_USAGE;
    }
    return write_bytes(stone, path, bytes);
}

int command_sheet(const ToolArguments& args)
{
    const std::string& out = args.files[1];
    SheetFormat format;
    if (!drawing_format(out, {SHEET_PDF, SHEET_SVG, SHEET_PNG}, format)) {
        std::fprintf(stderr, "orlith-tool: the sheet is written as OUT.pdf, OUT.svg or OUT.png\n");
        return usage();
    }
    if (!measures_in_range(args))
        return usage();
    SheetOptions options;
    options.paper = find_paper(option(args, "--paper").empty() ? "a4" : option(args, "--paper"));
    // Relies on the measures_in_range call above having accepted both numbers.
    if (!size_options(args, options.width_mm, options.sg)) {
        std::fprintf(stderr, "orlith-tool: --sg needs --width-mm with it\n");
        return usage();
    }
    const bool face_up = !option(args, "--render").empty();
    Stone stone;
    // Only the face-up picture needs a solid, so without --render an open design is drawn too.
    int status = face_up ? read_closed_design(stone, args)
                         : read_design(stone, args.files[0], option(args, "--from"));
    if (status != EXIT_DONE)
        return status;
    if (face_up)
        face_up_for_sheet(stone, options.face_up);
    options.title = option(args, "--title");
    if (options.title.empty())
        options.title = std::filesystem::path(args.files[0]).filename().string();
    std::string bytes;
    const int result = render_sheet(stone, options, format, bytes);
    return write_drawing(stone, out, result, bytes);
}
