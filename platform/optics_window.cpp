// ---- optics_window.cpp: the face-up view's window beside the design window ----

#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "platform/host.h"

namespace {

constexpr int GAP = 16;        // desktop pixels between the design window and the view
constexpr int MARGIN = 8;      // pixels round the text under the picture
constexpr int TEXT_LINES = 2;  // lines of text the view has room for
constexpr int VIEW_WIDTH = OPTICS_PICTURE_SIZE;
constexpr int VIEW_HEIGHT = OPTICS_PICTURE_SIZE + 2 * MARGIN + TEXT_LINES * 16;
constexpr uint32_t TEXT_COLOUR = 0xFFFFFFFF;
constexpr uint32_t BACKGROUND = 0xFF000000;

struct View {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 id = 0;  // the window's SDL id; kept after closing, so its late events are dropped
    unsigned long x_window = 0;  // the X window under it, 0 when not on X
    std::vector<uint32_t> argb;  // what the window shows, VIEW_WIDTH x VIEW_HEIGHT

    // Handed over by optics_window_show from any thread, guarded by lock.
    std::mutex lock;
    std::vector<uint8_t> rgb;        // the picture, empty for none
    std::vector<std::string> lines;  // the text under it
    bool changed = false;            // not presented yet
};
View view;

// Writes text in the 8x16 font at pixel x, y, clipped at the right edge.
void draw_text(const std::string& text, int x, int y)
{
    for (unsigned char ch : text) {
        if (x + 8 > VIEW_WIDTH)
            return;
        for (int row = 0; row < 16; row++) {
            uint32_t* out = &view.argb[size_t(y + row) * VIEW_WIDTH + x];
            for (int bit = 0; bit < 8; bit++)
                if (font_8x16[ch][row] & (0x80 >> bit))
                    out[bit] = TEXT_COLOUR;
        }
        x += 8;
    }
}

// The picture at the top and the lines under it; without a picture the
// lines stand in the middle of its square.
void compose(const std::vector<uint8_t>& rgb, const std::vector<std::string>& lines)
{
    view.argb.assign(size_t(VIEW_WIDTH) * VIEW_HEIGHT, BACKGROUND);
    for (size_t i = 0; i < rgb.size() / 3; i++)
        view.argb[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 |
                       rgb[3 * i + 2];
    const int lines_shown = std::min(int(lines.size()), TEXT_LINES);
    int y =
        rgb.empty() ? (OPTICS_PICTURE_SIZE - lines_shown * 16) / 2 : OPTICS_PICTURE_SIZE + MARGIN;
    for (int i = 0; i < lines_shown; i++, y += 16)
        draw_text(lines[i], MARGIN, y);
}

void destroy_view()
{
    if (view.texture)
        SDL_DestroyTexture(view.texture);
    if (view.renderer)
        SDL_DestroyRenderer(view.renderer);
    if (view.window)
        SDL_DestroyWindow(view.window);
    view.texture = nullptr;
    view.renderer = nullptr;
    view.window = nullptr;
}

// The view closed by the user or from outside: the keys go to the design window again.
void close_view()
{
    destroy_view();
    window_focus();
}

// The id of the window an event belongs to, 0 for events of no window.
Uint32 event_window(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_WINDOWEVENT:
        return e.window.windowID;
    case SDL_MOUSEMOTION:
        return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return e.button.windowID;
    case SDL_MOUSEWHEEL:
        return e.wheel.windowID;
    default:
        return 0;
    }
}

}  // namespace

bool optics_window_open(std::string& error)
{
    int x = 0, y = 0, width = 0, height = 0;
    window_place(x, y, width, height);
    // The pair side by side, centred together, where the desktop has room;
    // else the view right of the design window, else left of it, else as far
    // right as the desktop allows.
    SDL_Rect usable{0, 0, 0, 0};
    int view_x = x + width + GAP;
    const int pair_width = width + GAP + VIEW_WIDTH;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && pair_width <= usable.w) {
        x = usable.x + (usable.w - pair_width) / 2;
        window_move(x, y);
        view_x = x + width + GAP;
    } else if (usable.w > 0 && view_x + VIEW_WIDTH > usable.x + usable.w) {
        view_x = x - GAP - VIEW_WIDTH >= usable.x
                     ? x - GAP - VIEW_WIDTH
                     : std::max(usable.x, usable.x + usable.w - VIEW_WIDTH);
    }
    view.window = SDL_CreateWindow("Orlith face up", view_x, y, VIEW_WIDTH, VIEW_HEIGHT, 0);
    if (view.window)
        view.renderer = SDL_CreateRenderer(view.window, -1, 0);
    if (view.renderer)
        view.texture = SDL_CreateTexture(view.renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, VIEW_WIDTH, VIEW_HEIGHT);
    if (!view.texture) {
        error = SDL_GetError();
        destroy_view();
        return false;
    }
    view.id = SDL_GetWindowID(view.window);
    view.x_window = watch_x_window(view.window);
    std::lock_guard<std::mutex> guard(view.lock);
    view.changed = true;
    return true;
}

void optics_window_close()
{
    destroy_view();
}

bool optics_window_shown()
{
    return view.window != nullptr;
}

void optics_window_show(const std::vector<uint8_t>& rgb, const std::vector<std::string>& lines)
{
    const bool fits = rgb.size() == size_t(OPTICS_PICTURE_SIZE) * OPTICS_PICTURE_SIZE * 3;
    std::lock_guard<std::mutex> guard(view.lock);
    view.rgb = fits ? rgb : std::vector<uint8_t>{};
    view.lines = lines;
    view.changed = true;
}

bool optics_window_event(const SDL_Event& e)
{
    if (!view.id)
        return false;
    if (e.type == SDL_SYSWMEVENT) {
        if (x_window_destroyed(e, view.x_window))
            close_view();
        return true;
    }
    const Uint32 id = event_window(e);
    const bool closing = e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE;
    if (id != view.id) {
        // SDL asks the program to quit only when its last window closes; the
        // design window closing while the view is open must ask it too.
        if (closing && view.window) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        return false;
    }
    if (closing)
        close_view();
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        std::lock_guard<std::mutex> guard(view.lock);
        view.changed = true;
    }
    return true;
}

void optics_window_present()
{
    if (!view.window)
        return;
    {
        std::lock_guard<std::mutex> guard(view.lock);
        if (!view.changed)
            return;
        view.changed = false;
        compose(view.rgb, view.lines);
    }
    SDL_UpdateTexture(view.texture, nullptr, view.argb.data(), VIEW_WIDTH * 4);
    SDL_RenderClear(view.renderer);
    SDL_RenderCopy(view.renderer, view.texture, nullptr, nullptr);
    SDL_RenderPresent(view.renderer);
}
