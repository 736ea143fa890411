// ---- web.cpp: the browser page's host: the canvas, the page's events and files --
// The program runs on a thread of its own; the page's thread owns the canvas,
// the events and the file system. The page's events come in through the
// web_* functions (called on the page's thread) and wait in a ring until
// the program's thread takes them, as the window host takes SDL's events.
// Drawing and downloads are handed to the page's thread (platform/web/page.js);
// the files are the program thread's own, handed over file by file
// (platform/web/files.js).

#include <emscripten.h>
#include <emscripten/threading.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"

// platform/web/files.js, on the program's thread: the page's files put in the
// program's own, those it starts with (start 1) or those the page changed
// since. The program's changes then go to the page, counted in on_their_way.
extern "C" void orlith_take_files(int start, int* on_their_way);

namespace {

// As the page's EVENT_* (platform/web/page.js).
enum PageEventKind {
    EVENT_KEY,
    EVENT_POINTER,
    EVENT_LEFT,
    EVENT_BUTTON_DOWN,
    EVENT_BUTTON_UP,
    EVENT_REQUEST,
    EVENT_FILES  // the page put files in the folder or took them out
};
struct PageEvent {
    PageEventKind kind;
    int key;           // EVENT_KEY: the PC code; EVENT_BUTTON_*: the button's bit
    int x, y;          // EVENT_POINTER: in the canvas's box on the page
    int box_w, box_h;  // EVENT_POINTER: the size of that box
};

// The page's events on their way to the program: a ring that the page's
// thread alone fills and the program's thread alone empties, so that neither
// ever waits for the other. When it is full the page holds its events and
// hands them over later, in order. EVENT_REQUEST only says that the page
// holds a request: its path stays with the page until the program takes it.
constexpr uint32_t RING_SIZE = 1024;  // a power of two, so the counts wrap cleanly
struct PageRing {
    PageEvent slots[RING_SIZE];
    std::atomic<uint32_t> filled{0};   // events put in, ever (the page's thread)
    std::atomic<uint32_t> emptied{0};  // events taken out, ever (the program's thread)
    std::atomic<uint32_t> wake{0};     // changed after each event put in: the program's wait
};
PageRing ring;

// How many of the page's events the program has taken, and that count when
// it last waited with nothing typed and everything drawn: the page's tests
// wait for the two to meet the number of events they sent.
std::atomic<int> events_taken{0};
std::atomic<int> settled_at{-1};

// How long the program took over the last keys or requests it was given,
// from taking the first to waiting for the next key, in milliseconds: what a
// command costs without the wait for the screen's next frame. The page's
// tests print it.
std::atomic<double> last_busy_ms{0};

// The program's files handed to the page that it has not taken yet: the
// page's tests and its Start again wait for none.
int files_on_their_way = 0;

// 1 while the page's thread has a frame to draw out of rgba.
std::atomic<int> frame_in_flight{0};

// The program's thread's own.
double busy_since_ms = 0;    // when it took a key or request while idle, 0 while idle
bool frame_unshown = false;  // a frame came while the one before was drawn
int requests_waiting = 0;    // requests the page holds that the program has not taken
bool announce_due = false;   // a request waits for its key to be put among the typed ones
int unsaved_told = -1;       // whether the page was last told of unsaved work, -1 never
int taken_by_last_wait = 0;  // events_taken when the program last came to a wait
std::vector<uint8_t> text_pixels;
std::vector<uint32_t> rgba;

// Page keys (KeyboardEvent.key) that are not text, as PC codes. The keypad
// gives the cursor keys by these names when Num Lock is off, as on the PC.
struct KeyName {
    const char* name;
    int key;
};
const KeyName key_names[] = {
    {"Enter", KEY_ENTER},
    {"Escape", KEY_ESC},
    {"Backspace", KEY_BKSP},
    {"Tab", KEY_TAB},
    {"Delete", EXTENDED + SCAN_DEL},
    {"F1", EXTENDED + 59},
    {"F2", EXTENDED + 60},
    {"F3", EXTENDED + 61},
    {"F4", EXTENDED + 62},
    {"F5", EXTENDED + 63},
    {"F6", EXTENDED + 64},
    {"F7", EXTENDED + 65},
    {"F8", EXTENDED + 66},
    {"F9", EXTENDED + 67},
    {"F10", EXTENDED + 68},
    {"Home", EXTENDED + SCAN_HOME},
    {"ArrowUp", EXTENDED + SCAN_UP},
    {"PageUp", EXTENDED + SCAN_PGUP},
    {"ArrowLeft", EXTENDED + SCAN_LEFT},
    {"ArrowRight", EXTENDED + SCAN_RIGHT},
    {"End", EXTENDED + SCAN_END},
    {"ArrowDown", EXTENDED + SCAN_DOWN},
    {"PageDown", EXTENDED + SCAN_PGDN},
    {"Clear", '5'},
    {"Ctrl+Z", KEY_CTRL_Z},  // the history's steps, as the window takes them
    {"Ctrl+Y", KEY_CTRL_Y},
};

int pc_key(const char* name)
{
    if (name[0] >= 32 && name[0] <= 126 && name[1] == 0)
        return name[0];
    for (const KeyName& k : key_names)
        if (!std::strcmp(k.name, name))
            return k.key;
    return -1;
}

void typed(int key)
{
    if (!host.scripted)
        host.typed.push_back(key);
}

// The canvas's box is stretched over the screen shown, as the window is.
void pointer_at(const PageEvent& e)
{
    if (host.scripted)
        return;
    const int w = std::max(e.box_w, 1), h = std::max(e.box_h, 1);
    const int screen_w = screen_width(), screen_h = screen_height();
    pointer_moved(std::clamp(int(int64_t(e.x) * screen_w / w), 0, screen_w - 1),
                  std::clamp(int(int64_t(e.y) * screen_h / h), 0, screen_h - 1));
}

void take_event(const PageEvent& e)
{
    switch (e.kind) {
    case EVENT_KEY:
        typed(e.key);
        break;
    case EVENT_POINTER:
        pointer_at(e);
        break;
    case EVENT_LEFT:
        pointer_left();
        break;
    case EVENT_BUTTON_DOWN:
        if (!host.scripted) {
            host.buttons |= e.key;
            host.latched |= e.key;
        }
        break;
    case EVENT_BUTTON_UP:
        if (!host.scripted)
            host.buttons &= ~e.key;
        break;
    case EVENT_REQUEST:
        break;  // the caller counts it
    case EVENT_FILES:
        orlith_take_files(0, &files_on_their_way);
        break;
    }
}

bool page_key_typed()
{
    return std::find(host.typed.begin(), host.typed.end(), EXTENDED + SCAN_PAGE) !=
           host.typed.end();
}

}  // namespace

// ---- called on the page's thread ----------------------------------------------

extern "C" {

// The PC code of a page key by its KeyboardEvent.key, -1 for none of the
// program's keys (the page then lets the browser act on it).
EMSCRIPTEN_KEEPALIVE int web_key_code(const char* name)
{
    return pc_key(name);
}

// Puts an event in the ring: 1 when it went in, 0 when the ring is full.
EMSCRIPTEN_KEEPALIVE int web_event(int kind, int key, int x, int y, int box_w, int box_h)
{
    const uint32_t at = ring.filled.load(std::memory_order_relaxed);
    if (at - ring.emptied.load(std::memory_order_acquire) == RING_SIZE)
        return 0;
    ring.slots[at % RING_SIZE] = {PageEventKind(kind), key, x, y, box_w, box_h};
    ring.filled.store(at + 1, std::memory_order_release);
    ring.wake.fetch_add(1);
    emscripten_futex_wake(&ring.wake, 1);
    return 1;
}

EMSCRIPTEN_KEEPALIVE int web_settled()
{
    return settled_at;
}

EMSCRIPTEN_KEEPALIVE double web_last_busy_ms()
{
    return last_busy_ms;
}

EMSCRIPTEN_KEEPALIVE int web_files_pending()
{
    return __atomic_load_n(&files_on_their_way, __ATOMIC_SEQ_CST);  // changed by Atomics
}

}  // extern "C"

// ---- the host's window operations, on the program's thread -----------------------

// The C library starts with every permission masked off, so that each file
// the program made it could neither read again nor write over: a desktop's
// mask instead.
constexpr mode_t DESKTOP_UMASK = 022;

bool window_open(std::string&)
{
    orlith_take_files(1, &files_on_their_way);
    umask(DESKTOP_UMASK);
    return true;
}

void window_close() {}

bool ring_empty()
{
    return ring.emptied.load(std::memory_order_relaxed) ==
           ring.filled.load(std::memory_order_acquire);
}

void window_events()
{
    bool key = false;
    for (; !ring_empty(); ring.emptied.fetch_add(1, std::memory_order_release)) {
        const PageEvent& e = ring.slots[ring.emptied % RING_SIZE];
        if ((e.kind == EVENT_KEY || e.kind == EVENT_REQUEST) && !busy_since_ms)
            busy_since_ms = emscripten_get_now();
        if (e.kind == EVENT_REQUEST) {
            requests_waiting++;
            announce_due = true;
            continue;  // counted as taken when the program takes it
        }
        take_event(e);
        key = key || e.kind == EVENT_KEY;
        events_taken++;
    }
    // A request's key taken by a question or a message is put back after the
    // next key, until the wait for a command takes the request.
    if (key && requests_waiting)
        announce_due = true;
    if (announce_due && !host.scripted && !page_key_typed())
        host.typed.push_back(EXTENDED + SCAN_PAGE);
    announce_due = false;
    if (frame_unshown && !frame_in_flight)
        window_present();
}

// The page's thread draws a frame while the program goes on; a frame due
// while the last is still being drawn follows when that is done.
void window_present()
{
    if (frame_in_flight) {
        frame_unshown = true;
        return;
    }
    frame_unshown = false;
    int colours = 0;
    const uint8_t* pixels = shown_pixels(text_pixels, colours);
    uint32_t palette[256];
    for (int i = 0; i < 256; i++) {
        const uint32_t rgb = palette_colour(i, colours);
        palette[i] =
            0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;  // bytes R, G, B, A
    }
    const int w = screen_width(), h = screen_height();
    rgba.resize(size_t(w) * h);
    for (size_t i = 0; i < rgba.size(); i++)
        rgba[i] = palette[pixels[i]];
    frame_in_flight = 1;
    // The braces hold JavaScript, which the C++ formatting would break.
    // clang-format off
    // The program is woken when the frame is drawn: a frame due meanwhile
    // follows at once, not at the end of the program's wait.
    MAIN_THREAD_ASYNC_EM_ASM({
        orlithPage.present(HEAPU8.slice($0, $0 + $1 * $2 * 4), $1, $2);
        Atomics.store(HEAP32, $3 >> 2, 0);
        Atomics.add(HEAP32, $4 >> 2, 1);
        Atomics.notify(HEAP32, $4 >> 2);
    }, rgba.data(), w, h, &frame_in_flight, &ring.wake);
    // clang-format on
}

void window_wait(int ms)
{
    // An event put in after this look changes wake, and the wait ends at once.
    const uint32_t seen = ring.wake;
    if (!ring_empty() || announce_due)
        return;
    if (host.typed.empty() && busy_since_ms) {
        last_busy_ms = emscripten_get_now() - busy_since_ms;
        busy_since_ms = 0;
    }
    // Events taken just before this wait (a pointer moved) are not looked at
    // yet: the caller goes round its loop once more before the program waits
    // and says that it has settled.
    if (events_taken != taken_by_last_wait) {
        taken_by_last_wait = events_taken;
        return;
    }
    if (host.typed.empty() && !host_frame.dirty && !host.text_dirty && !frame_unshown &&
        !frame_in_flight)
        settled_at = events_taken.load();
    emscripten_futex_wait(&ring.wake, seen, ms);
}

// A page cannot move the pointer: the program's cursor goes alone.
void window_warp(int, int) {}

// ---- the page's requests and downloads ----------------------------------------------

// The oldest request the page holds, its path written into the buffer given;
// the request's kind, 0 for none, or minus the bytes its path needs when the
// buffer is too small (the page then keeps it).
int page_request(char* buffer, int size)
{
    // The braces hold JavaScript, which the C++ formatting would break.
    // clang-format off
    return MAIN_THREAD_EM_ASM_INT({
        const request = orlithPage.requests[0];
        if (!request) return 0;
        const needed = lengthBytesUTF8(request.path) + 1;
        if (needed > $1) return -needed;
        stringToUTF8(request.path, $0, $1);
        orlithPage.requests.shift();
        return request.kind;
    }, buffer, size);
    // clang-format on
}

PageRequest take_page_request()
{
    if (!requests_waiting)
        return {};
    std::vector<char> path(256);
    int kind;
    while ((kind = page_request(path.data(), int(path.size()))) < 0)
        path.resize(size_t(-kind));
    requests_waiting--;
    events_taken++;
    announce_due = requests_waiting > 0;
    if (kind == PAGE_NONE)
        return {};
    return {PageRequestKind(kind), path.data()};
}

void page_download(const std::string& name, const std::string& bytes)
{
    // The braces hold JavaScript, which the C++ formatting would break.
    // clang-format off
    MAIN_THREAD_EM_ASM({ orlithPage.download(UTF8ToString($0), HEAPU8.slice($1, $1 + $2)); }, name.c_str(),
                       bytes.data(), bytes.size());
    // clang-format on
}

bool hold_backup_name(const std::string& name)
{
    std::atomic<int> answer{0};  // 1 held, 2 another tab holds it
    // The braces hold JavaScript, which the C++ formatting would break.
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ orlithPage.holdLock(UTF8ToString($0), held => Atomics.store(HEAP32, $1 >> 2, held ? 1 : 2)); },
                             name.c_str(), &answer);
    // clang-format on
    while (!answer)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return answer == 1;
}

void page_link(const std::string& text_project)
{
    // The braces hold JavaScript, which the C++ formatting would break.
    // clang-format off
    MAIN_THREAD_EM_ASM({ orlithPage.link(HEAPU8.slice($0, $0 + $1)); }, text_project.data(), text_project.size());
    // clang-format on
}

void page_work_unsaved(bool unsaved)
{
    if (unsaved_told == int(unsaved))
        return;
    unsaved_told = unsaved;
    MAIN_THREAD_ASYNC_EM_ASM({ orlithPage.unsaved = !!$0; }, unsaved);
}

// ---- the face-up view: the page's second canvas --------------------------------

// 1 while the page's thread draws the view out of view_rgba and view_caption,
// which the program's thread fills only while it is 0.
std::atomic<int> view_in_flight{0};
std::vector<uint8_t> view_rgba;
std::string view_caption;

bool optics_window_shown()
{
    return true;
}

bool optics_window_open(std::string&)
{
    return true;
}

void optics_window_close() {}

// On the program's thread, as often as it looks at the page's events.
void optics_window_present()
{
    if (view_in_flight)
        return;
    {
        std::lock_guard<std::mutex> guard(view_hand_over.lock);
        if (!view_hand_over.changed)
            return;
        view_hand_over.changed = false;
        view_rgba.resize(view_hand_over.rgb.size() / 3 * 4);
        for (size_t i = 0, o = 0; i < view_hand_over.rgb.size(); i += 3, o += 4) {
            std::copy_n(&view_hand_over.rgb[i], 3, &view_rgba[o]);
            view_rgba[o + 3] = 0xFF;
        }
        view_caption.clear();
        for (const std::string& line : view_hand_over.lines) {
            if (!view_caption.empty())
                view_caption += '\n';
            view_caption += pc_text_to_utf8(line);  // the fonts' degree sign
        }
    }
    view_in_flight = 1;
    // The braces hold JavaScript, which the C++ formatting would break.
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({
        orlithPage.showView($1 ? HEAPU8.slice($0, $0 + $1) : null, $2, UTF8ToString($3));
        Atomics.store(HEAP32, $4 >> 2, 0);
    }, view_rgba.data(), view_rgba.size(), OPTICS_PICTURE_SIZE, view_caption.c_str(), &view_in_flight);
    // clang-format on
}

// ---- no command interpreter, the printer port a download ----------------------------

int run_command_interpreter(const std::string&)
{
    text_write("There is no command interpreter in the browser page\n");
    return -1;
}

namespace {
constexpr const char* PRINTER_FILE = "/tmp/lpt1";
constexpr const char* DUMP_NAME = "orlith-screen.prn";
}  // namespace

// What reaches the printer port is offered as a download when it closes.
FILE* open_printer()
{
    return std::fopen(PRINTER_FILE, "w+b");
}

int close_printer(FILE* port)
{
    std::string bytes;
    bool written = std::fflush(port) == 0 && std::fseek(port, 0, SEEK_SET) == 0;
    char buffer[4096];
    for (size_t n; written && (n = std::fread(buffer, 1, sizeof buffer, port)) > 0;)
        bytes.append(buffer, n);
    written = written && !std::ferror(port);
    written = std::fclose(port) == 0 && written;
    std::remove(PRINTER_FILE);
    if (written)
        page_download(DUMP_NAME, bytes);
    return written ? 0 : 1;
}

// The page has no PNG library; it is never asked for a snapshot.
bool write_palette_png(FILE*, const uint8_t*, int, int, int)
{
    return false;
}
