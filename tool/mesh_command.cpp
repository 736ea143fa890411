// orlith-tool convert --to stl|obj: the stone as a closed triangle mesh.
#include <filesystem>

#include "files/files.h"
#include "listing/listing.h"
#include "tool/tool.h"

// Turns a closed design into a triangle mesh and writes it as STL or OBJ. The design is read and
// checked first, then the mesh is built and checked in turn, so the output is only written once
// both hold.
bool is_mesh_format(const std::string& name)
{
    return name == "stl" || name == "obj";
}

int convert_to_mesh(const ToolArguments& args)
{
    double width_mm = 0;
    const bool in_mm = number_option(args, "--width-mm", width_mm);
    Stone stone;
    int status = read_closed_design(stone, args);
    if (status != EXIT_DONE)
        return status;
    const Mesh mesh = build_mesh(stone);
    if (!mesh_is_closed(mesh)) {
        std::fprintf(stderr, "Mesh is not closed: corners of neighbouring facets do not meet\n");
        name_facets_in_one_plane(stone);
        return EXIT_REFUSED;
    }
    // Without --width-mm the mesh keeps the design's own units. With it, a stone 2 units wide and
    // a width of 6 mm give a scale of 3.
    const double scale = in_mm ? width_mm / stone_proportions(stone).width : 1;
    // A line break in the name would end the OBJ's comment line.
    const std::string name = printable(std::filesystem::path(args.files[0]).filename().string());
    if (option(args, "--to") == "stl")
        return write_stream(stone, args.files[1],
                            [&](Stone&, FILE* out) { write_stl(mesh, name, scale, out); });
    return write_stream(stone, args.files[1],
                        [&](Stone& s, FILE* out) { write_obj(s, mesh, name, scale, out); });
}
