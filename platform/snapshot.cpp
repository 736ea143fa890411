// ---- snapshot.cpp: the screen written as PNG or as text ------------------------

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host.h"

namespace {

// Trailing blanks are dropped from every line a text snapshot holds.
std::string without_trailing_blanks(std::string s)
{
    // On an empty or all-blank string the search gives npos, and npos + 1 wraps to 0, so the whole
    // string goes.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Writes one to three bytes, so u must not exceed U+FFFF. The marker U+25B6 takes the last branch
// and becomes E2 96 B6.
void append_utf8(std::string& out, uint32_t u)
{
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | u >> 6);
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | u >> 12);
        out += char(0x80 | (u >> 6 & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

std::string text_snapshot()
{
    std::string out;
    if (graphics_shown()) {
        // Indexed by SnapField, so the order here must follow that enum.
        static const char* const labels[3] = {"status: ", "cut: ", "prompt: "};
        // The label is trimmed together with its text: an empty cut field gives "cut:" without the
        // blank.
        for (int f = 0; f < 3; f++)
            out += without_trailing_blanks(labels[f] + host.fields[f]) + "\n";
        return out;
    }
    for (int row = 1; row <= TEXT_ROWS; row++) {
        std::string line;
        for (int column = 1; column <= TEXT_COLUMNS; column++) {
            const uint32_t u = pc_code_points[text_cell(row, column).ch];
            // Trimming the finished line is sound because the byte of a blank never occurs inside
            // a longer UTF-8 sequence.
            append_utf8(line, u ? u : ' ');
        }
        out += without_trailing_blanks(line) + "\n";
    }
    return out;
}

// The snapshot's file, made or emptied. Opened without blocking, so that a
// FIFO with no reader fails at once; one with a reader is refused as well,
// since the file is the point. Null with the reason in errno.
FILE* open_snapshot(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        close(fd);
        // write_snapshot recognises this value and words its message for a pipe.
        errno = ESPIPE;
        return nullptr;
    }
    // Only the open had to be non-blocking; left set, a slow device could fail stdio's writes with
    // EAGAIN.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "wb");
    if (!f)
        close(fd);
    return f;
}

}  // namespace

void set_snapshot_field(SnapField field, std::string_view text)
{
    if (!text.empty() && text[0] == '\t')
        text.remove_prefix(1);
    host.fields[field] = without_trailing_blanks(std::string(text));
}

bool write_snapshot(const std::string& path)
{
    // Checked before the open, which would otherwise create or empty a file of the wrong kind.
    // Case counts: NAME.PNG is refused.
    const bool png = path.ends_with(".png");
    if (!png && !path.ends_with(".txt")) {
        std::fprintf(stderr, "orlith: a snapshot is NAME.png or NAME.txt, not %s\n", path.c_str());
        snapshot_failed();
        return false;
    }
    FILE* f = open_snapshot(path);
    // Kept at once, since later library calls may change errno; it means something only when f is
    // null.
    const int open_error = errno;
    bool written = f != nullptr;
    if (f && png && graphics_shown()) {
        written = write_palette_png(f, host_frame.pixels, host_frame.width, host_frame.height,
                                    host_frame.colours);
    } else if (f && png) {
        std::vector<uint8_t> pixels;
        render_text_screen(pixels);
        written = write_palette_png(f, pixels.data(), TEXT_WIDTH, TEXT_HEIGHT, 16);
    } else if (f) {
        const std::string text = text_snapshot();
        written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    }
    // Buffered bytes may reach the disk only at the close, so a full disk can first show here. The
    // close also runs after a failed write, to release the file.
    if (f && std::fclose(f) != 0)
        written = false;
    if (!f)
        std::fprintf(stderr, "orlith: cannot write the snapshot %s: %s\n", path.c_str(),
                     open_error == ESPIPE ? "a pipe is no file" : std::strerror(open_error));
    else if (!written)
        std::fprintf(stderr, "orlith: cannot write the snapshot %s\n", path.c_str());
    if (!written)
        snapshot_failed();
    return written;
}

std::string pc_text_to_utf8(std::string_view text)
{
    std::string out;
    // Unsigned, so that codes from 128 up don't become negative indexes: 233 is looked up as
    // U+00E9 and gives C3 A9.
    for (unsigned char ch : text) {
        const uint32_t u = pc_code_points[ch];
        append_utf8(out, u ? u : ' ');
    }
    return out;
}
