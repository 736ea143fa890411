// ---- host.cpp: host options, start and end, presenting ------------------------
// First cut: headless only, no key script yet.

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

HostFrame host_frame;

namespace {
HostOptions host_options;
std::string fields[3];
uint64_t virtual_ms = 0;
}  // namespace

int take_host_options(int& argc, char** argv, HostOptions& options) {
    int out = 1;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (std::strncmp(a, "--", 2) != 0) {
            argv[out++] = argv[i];
            continue;
        }
        if (!std::strcmp(a, "--headless")) options.headless = true;
        else if (i + 1 < argc && !std::strcmp(a, "--keys")) options.keys_path = argv[++i];
        else if (i + 1 < argc && !std::strcmp(a, "--snap")) options.snap_path = argv[++i];
        else if (i + 1 < argc && !std::strcmp(a, "--scale")) options.scale = std::atoi(argv[++i]);
        else if (i + 1 < argc && !std::strcmp(a, "--printer")) options.printer = argv[++i];
        else {
            std::fprintf(stderr, "orlith: unknown host option %s\n", a);
            return 2;
        }
    }
    argc = out;
    argv[argc] = nullptr;
    return 0;
}

int host_start(const HostOptions& options) {
    host_options = options;
    return 0;
}

int host_finish(int status) {
    if (!host_options.snap_path.empty()) write_snapshot(host_options.snap_path);
    return status;
}

void script_ended() {
    if (!host_options.snap_path.empty()) write_snapshot(host_options.snap_path);
    std::fputs("script ended\n", stderr);
    std::exit(3);
}

void host_show_graphics(const uint8_t* pixels, int width, int height, int colours) {
    host_frame = {pixels, width, height, colours, true};
}

void host_show_text() { host_frame.colours = 0; }

uint32_t palette_colour(int index, int colours) {
    static const uint32_t standard[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                          0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                          0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    if (colours == 2) return index ? 0xFFFFFF : 0x000000;
    return standard[index & 15];
}

bool key_waiting() { script_ended(); }
int read_key() { script_ended(); }
bool take_escape() {
    virtual_ms++;
    return false;
}

int mouse_reset() { return 3; }
MouseState mouse_read() { return {0, 0, 0}; }
void mouse_set_position(int, int) {}
void mouse_set_range(int, int, int) {}

uint32_t clock_ticks() { return uint32_t(virtual_ms * 182 / 10000); }
uint64_t clock_ms() { return virtual_ms; }
void delay_ms(int ms) { virtual_ms += ms > 0 ? ms : 0; }

void set_snapshot_field(SnapField field, std::string_view text) { fields[field] = text; }
bool write_snapshot(const std::string&) { return false; }

void text_set_attribute(int) {}
void text_clear() {}
void text_goto(int, int) {}
void text_write(std::string_view) {}
TextCell text_cell(int, int) { return {' ', 7}; }
void text_put(int, int, TextCell) {}
void text_show_cursor(bool) {}
int text_cursor_row() { return 1; }
int text_cursor_column() { return 1; }
std::string text_read_line(size_t) { return ""; }
FILE* text_stream() { return stdout; }

int run_command_interpreter(const std::string&) { return -1; }
FILE* open_printer() { return nullptr; }
void close_printer(FILE*) {}
