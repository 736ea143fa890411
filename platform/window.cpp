// ---- window.cpp: the SDL window: presenting, keys, pointer ---------------------

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"

namespace {

struct DesignWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    unsigned long x_window = 0;  // the X window under it, 0 when not on X
    int width = 0, height = 0;   // pixels of the screen shown (texture size)
    std::vector<uint32_t> rgb;   // the screen converted for the texture
    std::vector<uint8_t> text_pixels;
};
DesignWindow win;
WindowPlacement placement;  // where window_open put the windows

// A keypad key taken as a cursor key; the text the same key press may still
// bring (when the keyboard's own Num Lock state disagrees) is dropped.
bool keypad_key_taken = false;

// Window keys that are not text, as PC codes.
struct KeyMap {
    SDL_Keycode sym;
    int key;
};
const KeyMap special_keys[] = {
    {SDLK_RETURN, KEY_ENTER},
    {SDLK_KP_ENTER, KEY_ENTER},
    {SDLK_ESCAPE, KEY_ESC},
    {SDLK_BACKSPACE, KEY_BKSP},
    {SDLK_TAB, KEY_TAB},
    {SDLK_DELETE, EXTENDED + SCAN_DEL},
    {SDLK_F1, EXTENDED + 59},
    {SDLK_F2, EXTENDED + 60},
    {SDLK_F3, EXTENDED + 61},
    {SDLK_F4, EXTENDED + 62},
    {SDLK_F5, EXTENDED + 63},
    {SDLK_F6, EXTENDED + 64},
    {SDLK_F7, EXTENDED + 65},
    {SDLK_F8, EXTENDED + 66},
    {SDLK_F9, EXTENDED + 67},
    {SDLK_F10, EXTENDED + 68},
    {SDLK_HOME, EXTENDED + SCAN_HOME},
    {SDLK_UP, EXTENDED + SCAN_UP},
    {SDLK_PAGEUP, EXTENDED + SCAN_PGUP},
    {SDLK_LEFT, EXTENDED + SCAN_LEFT},
    {SDLK_RIGHT, EXTENDED + SCAN_RIGHT},
    {SDLK_END, EXTENDED + SCAN_END},
    {SDLK_DOWN, EXTENDED + SCAN_DOWN},
    {SDLK_PAGEDOWN, EXTENDED + SCAN_PGDN},
};

// The keypad with Num Lock off gives the cursor keys, as on the PC (found
// by scan code, which does not change with Num Lock).
struct KeypadKey {
    SDL_Scancode code;
    int key;
};
const KeypadKey keypad_keys[] = {
    {SDL_SCANCODE_KP_7, EXTENDED + SCAN_HOME},
    {SDL_SCANCODE_KP_8, EXTENDED + SCAN_UP},
    {SDL_SCANCODE_KP_9, EXTENDED + SCAN_PGUP},
    {SDL_SCANCODE_KP_4, EXTENDED + SCAN_LEFT},
    {SDL_SCANCODE_KP_5, '5'},
    {SDL_SCANCODE_KP_6, EXTENDED + SCAN_RIGHT},
    {SDL_SCANCODE_KP_1, EXTENDED + SCAN_END},
    {SDL_SCANCODE_KP_2, EXTENDED + SCAN_DOWN},
    {SDL_SCANCODE_KP_3, EXTENDED + SCAN_PGDN},
    {SDL_SCANCODE_KP_PERIOD, EXTENDED + SCAN_DEL},
};

int find_key(SDL_Keycode sym)
{
    for (const KeyMap& k : special_keys)
        if (k.sym == sym)
            return k.key;
    return -1;
}

int find_keypad_key(SDL_Scancode code)
{
    for (const KeypadKey& k : keypad_keys)
        if (k.code == code)
            return k.key;
    return -1;
}

int button_bits(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 4;
    default:
        return 0;
    }
}

void typed(int key)
{
    if (!host.scripted)
        host.typed.push_back(key);
}

// Ctrl with Z or Y, the history's keys: their PC control codes.
int control_key(const SDL_Keysym& k)
{
    if (!(k.mod & KMOD_CTRL))
        return -1;
    return k.sym == SDLK_z ? KEY_CTRL_Z : k.sym == SDLK_y ? KEY_CTRL_Y : -1;
}

void key_down(const SDL_KeyboardEvent& e)
{
    if (const int control = control_key(e.keysym); control >= 0) {
        typed(control);
        return;
    }
    int key = find_key(e.keysym.sym);
    keypad_key_taken = false;
    if (key < 0 && !(SDL_GetModState() & KMOD_NUM)) {
        key = find_keypad_key(e.keysym.scancode);
        keypad_key_taken = key >= 0;
    }
    if (key >= 0)
        typed(key);
}

// The window's own size in the coordinates of its mouse events.
void window_size(int& w, int& h)
{
    SDL_GetWindowSize(win.window, &w, &h);
    w = std::max(w, 1);
    h = std::max(h, 1);
}

// Mouse events come in window coordinates; the screen shown is stretched
// over the whole window.
void pointer_at(int x, int y)
{
    if (host.scripted)
        return;
    int w, h;
    window_size(w, h);
    const int screen_w = screen_width(), screen_h = screen_height();
    pointer_moved(std::clamp(int(int64_t(x) * screen_w / w), 0, screen_w - 1),
                  std::clamp(int(int64_t(y) * screen_h / h), 0, screen_h - 1));
}

// The first display's room for windows; of unknown size when SDL cannot tell.
DesktopArea usable_desktop()
{
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return {};
    return {usable.x, usable.y, usable.w, usable.h};
}

// A texture of the size of the screen shown, when that changed.
bool fit_texture(int w, int h)
{
    if (win.texture && w == win.width && h == win.height)
        return true;
    if (win.texture)
        SDL_DestroyTexture(win.texture);
    win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!win.texture)
        return false;
    win.width = w;
    win.height = h;
    return true;
}

// Without a display SDL tries every driver (some print their own
// complaints) and falls back to ones that show nothing; those count as a
// window only when asked for by name.
bool display_named()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ||
           std::getenv("SDL_VIDEODRIVER");
}

bool invisible_driver()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible =
        driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"));
    return invisible && !std::getenv("SDL_VIDEODRIVER");
}

#if defined(SDL_VIDEO_DRIVER_X11)
XErrorHandler earlier_handler = nullptr;
std::vector<unsigned long> watched;  // the design window and the face-up view's

int drop_watched_errors(Display* display, XErrorEvent* error)
{
    for (unsigned long w : watched)
        if (error->resourceid == w)
            return 0;
    return earlier_handler ? earlier_handler(display, error) : 0;
}
#endif

}  // namespace

#if defined(SDL_VIDEO_DRIVER_X11)
unsigned long watch_x_window(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    const unsigned long id = info.info.x11.window;
    watched.push_back(id);
    const XErrorHandler before = XSetErrorHandler(drop_watched_errors);
    if (before != drop_watched_errors)
        earlier_handler = before;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return id;
}

bool x_window_destroyed(const SDL_Event& e, unsigned long x_window)
{
    if (!x_window || e.type != SDL_SYSWMEVENT || e.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    return x.type == DestroyNotify && x.xdestroywindow.window == x_window;
}
#else
unsigned long watch_x_window(SDL_Window*)
{
    return 0;
}
bool x_window_destroyed(const SDL_Event&, unsigned long)
{
    return false;
}
#endif

bool window_open(std::string& error)
{
    if (!display_named()) {
        error = "no display: DISPLAY is not set";
        return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C and kill end the program as usual
    if (!std::getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");  // env SDL_VIDEODRIVER wins
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    if (invisible_driver()) {
        error = "no display found";
        SDL_Quit();
        return false;
    }
    // Every mode filled the same 4:3 monitor: the window keeps that shape and
    // each screen is stretched over it, pixel by pixel.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    placement = place_windows(usable_desktop(), host.options.scale, host.options.optics);
    win.window =
        SDL_CreateWindow("Orlith", placement.design_x, placement.design_y,
                         DESIGN_WIDTH * placement.scale, DESIGN_HEIGHT * placement.scale, 0);
    if (win.window)
        win.renderer =
            SDL_CreateRenderer(win.window, -1, 0);  // no vsync: presents are paced by the host
    if (!win.renderer) {
        error = SDL_GetError();
        if (win.window)
            SDL_DestroyWindow(win.window);
        win.window = nullptr;
        SDL_Quit();
        return false;
    }
    win.x_window = watch_x_window(win.window);
    SDL_StartTextInput();
    return true;
}

void window_close()
{
    if (win.texture)
        SDL_DestroyTexture(win.texture);
    if (win.renderer)
        SDL_DestroyRenderer(win.renderer);
    if (win.window)
        SDL_DestroyWindow(win.window);
    win = DesignWindow{};
    SDL_Quit();
}

void announce_bench_request(bool key_typed)
{
    if (bench_announcement_due(key_typed) && !host.scripted &&
        std::find(host.typed.begin(), host.typed.end(), BENCH_KEY) == host.typed.end())
        host.typed.push_back(BENCH_KEY);
}

void window_events()
{
    SDL_Event e;
    bool key_typed = false;
    while (SDL_PollEvent(&e)) {
        if (x_window_destroyed(e, win.x_window)) {
            window_destroyed();
            return;  // the rest was the gone window's
        }
        if (optics_window_event(e))
            continue;
        switch (e.type) {
        case SDL_QUIT:
            typed(KEY_ESC);
            break;  // closing the window asks the program to quit
        case SDL_KEYDOWN:
            key_down(e.key);
            key_typed = true;
            break;
        case SDL_TEXTINPUT:
            for (const char* c = e.text.text; *c && !keypad_key_taken; c++)
                if (*c >= 32 && *c <= 126)
                    typed(*c);
            keypad_key_taken = false;
            break;
        case SDL_MOUSEMOTION:
            pointer_at(e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (SDL_GetKeyboardFocus() != win.window)
                SDL_SetWindowInputFocus(win.window);  // the keys follow the mouse
            if (!host.scripted) {
                host.buttons |= button_bits(e.button.button);
                host.latched |= button_bits(e.button.button);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (!host.scripted)
                host.buttons &= ~button_bits(e.button.button);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
                host_frame.dirty = host.text_dirty = true;
            if (e.window.event == SDL_WINDOWEVENT_LEAVE)
                pointer_left();
            break;
        default:
            break;
        }
    }
    // A question or a message may have taken the re-cut's key.
    announce_bench_request(key_typed);
}

void window_present()
{
    const int w = screen_width(), h = screen_height();
    if (!fit_texture(w, h))
        return;
    int colours = 0;
    const uint8_t* pixels = shown_pixels(win.text_pixels, colours);
    uint32_t palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = 0xFF000000u | palette_colour(i, colours);
    win.rgb.resize(size_t(w) * h);
    for (size_t i = 0; i < win.rgb.size(); i++)
        win.rgb[i] = palette[pixels[i]];
    SDL_UpdateTexture(win.texture, nullptr, win.rgb.data(), w * 4);
    SDL_RenderClear(win.renderer);
    SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
    SDL_RenderPresent(win.renderer);
}

void window_wait(int ms)
{
    SDL_WaitEventTimeout(nullptr, ms);
}

void window_warp(int x, int y)
{
    int w, h;
    window_size(w, h);
    // The middle of the window pixels that show screen pixel x, y.
    SDL_WarpMouseInWindow(win.window, int(int64_t(2 * x + 1) * w / (2 * screen_width())),
                          int(int64_t(2 * y + 1) * h / (2 * screen_height())));
}

const WindowPlacement& window_placement()
{
    return placement;
}

void window_focus()
{
    if (!win.window)
        return;
    SDL_RaiseWindow(win.window);
    SDL_SetWindowInputFocus(win.window);
}

// A window has no page beside it.
PageRequest take_page_request()
{
    return {};
}
void page_download(const std::string&, const std::string&) {}
void page_link(const std::string&) {}
bool hold_backup_name(const std::string&)
{
    return true;
}
void page_work_unsaved(bool) {}
