// ---- optics_window.cpp: the face-up view's window beside the design window ----

#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "platform/host.h"

namespace {

constexpr uint32_t TEXT_COLOUR = 0xFFFFFFFF;
constexpr uint32_t BACKGROUND = 0xFF000000;

struct View {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 id = 0;  // the window's SDL id; kept after closing, so its late events are dropped
    unsigned long x_window = 0;   // the X window under it, 0 when not on X
    int width = 0, height = 0;    // the window: the picture, width square, and the text under it
    std::vector<uint32_t> argb;   // what the window shows, width x height
    std::vector<uint8_t> shrunk;  // the picture at its shown size
};
View view;

// Writes text in the 8x16 font at pixel x, y, clipped at the right edge.
void draw_text(const std::string& text, int x, int y)
{
    for (unsigned char ch : text) {
        if (x + 8 > view.width)
            return;
        for (int row = 0; row < 16; row++) {
            uint32_t* out = &view.argb[size_t(y + row) * view.width + x];
            for (int bit = 0; bit < 8; bit++)
                if (font_8x16[ch][row] & (0x80 >> bit))
                    out[bit] = TEXT_COLOUR;
        }
        x += 8;
    }
}

// The picture at the top and the lines under it, broken at blanks to the
// window's width; without a picture the lines stand in the middle of its
// square.
void compose(const std::vector<uint8_t>& rgb, const std::vector<std::string>& lines)
{
    view.argb.assign(size_t(view.width) * view.height, BACKGROUND);
    if (!rgb.empty()) {
        shrink_picture(rgb, OPTICS_PICTURE_SIZE, view.width, view.shrunk);
        for (size_t i = 0; i < view.shrunk.size() / 3; i++)
            view.argb[i] = 0xFF000000u | uint32_t(view.shrunk[3 * i]) << 16 |
                           uint32_t(view.shrunk[3 * i + 1]) << 8 | view.shrunk[3 * i + 2];
    }
    std::vector<std::string> rows;
    for (const std::string& line : lines)
        for (const std::string& row : wrap_text(line, (view.width - 2 * OPTICS_MARGIN) / 8))
            rows.push_back(row);
    const int rows_shown = std::min(int(rows.size()), OPTICS_TEXT_LINES);
    int y = rgb.empty() ? (view.width - rows_shown * 16) / 2 : view.width + OPTICS_MARGIN;
    for (int i = 0; i < rows_shown; i++, y += 16)
        draw_text(rows[i], OPTICS_MARGIN, y);
    // The table's rows are cut at the right edge, the note broken to fit.
    y = view.width + OPTICS_MARGIN + (OPTICS_TEXT_LINES + 1) * 16;
    const std::vector<std::string> table = bench_table_shown();
    int lines_left = BENCH_TABLE_LINES;
    for (size_t i = 0; i < table.size() && lines_left > 0; i++) {
        const bool note = i + 1 == table.size();
        for (const std::string& row :
             note ? wrap_text(table[i], (view.width - 2 * OPTICS_MARGIN) / 8)
                  : std::vector<std::string>{table[i]}) {
            if (lines_left-- <= 0)
                break;
            draw_text(row, OPTICS_MARGIN, y);
            y += 16;
        }
    }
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
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return e.key.windowID;
    case SDL_TEXTINPUT:
        return e.text.windowID;
    case SDL_TEXTEDITING:
        return e.edit.windowID;
    default:
        return 0;
    }
}

// The PC code of a key typed in the view, 0 for none of the bench's.
int view_key_code(const SDL_Keysym& k)
{
    static const struct {
        SDL_Keycode sym;
        int code;
    } named[] = {
        {SDLK_ESCAPE, KEY_ESC},
        {SDLK_RETURN, KEY_ENTER},
        {SDLK_KP_ENTER, KEY_ENTER},
        {SDLK_BACKSPACE, KEY_BKSP},
        {SDLK_TAB, KEY_TAB},
        {SDLK_UP, EXTENDED + SCAN_UP},
        {SDLK_DOWN, EXTENDED + SCAN_DOWN},
        {SDLK_KP_PERIOD, '.'},
        {SDLK_KP_MINUS, '-'},
        {SDLK_KP_PLUS, '+'},
    };
    for (const auto& n : named)
        if (k.sym == n.sym)
            return n.code;
    if (k.sym >= SDLK_KP_1 && k.sym <= SDLK_KP_9)
        return '1' + int(k.sym - SDLK_KP_1);
    if (k.sym == SDLK_KP_0)
        return '0';
    if (k.sym == '=' && (k.mod & KMOD_SHIFT))
        return '+';
    if ((k.sym >= 'a' && k.sym <= 'z') || (k.sym >= '0' && k.sym <= '9') || k.sym == '.' ||
        k.sym == '-')
        return int(k.sym);
    return 0;
}

// A key typed in the view goes to the bench; Esc that the bench does not
// take hands the keys back to the design window, which the view's keys
// never reach. A key there brings a waiting re-cut to the program again.
void view_key(const SDL_Keysym& k)
{
    if (k.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))
        return;
    const int code = view_key_code(k);
    if (code && !bench_key(code) && code == KEY_ESC)
        window_focus();
    announce_bench_request(true);
}

}  // namespace

bool optics_window_open(std::string& error)
{
    const WindowPlacement& place = window_placement();
    view.width = place.picture;
    view.height = place.picture + OPTICS_TEXT_HEIGHT;
    view.window =
        SDL_CreateWindow("Orlith face up", place.view_x, place.view_y, view.width, view.height, 0);
    if (view.window)
        view.renderer = SDL_CreateRenderer(view.window, -1, 0);
    if (view.renderer)
        view.texture = SDL_CreateTexture(view.renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, view.width, view.height);
    if (!view.texture) {
        error = SDL_GetError();
        destroy_view();
        return false;
    }
    view.id = SDL_GetWindowID(view.window);
    view.x_window = watch_x_window(view.window);
    std::lock_guard<std::mutex> guard(view_hand_over.lock);
    view_hand_over.changed = true;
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
    if (e.type == SDL_KEYDOWN)
        view_key(e.key.keysym);
    if (e.type == SDL_MOUSEBUTTONDOWN && view.window)
        SDL_SetWindowInputFocus(view.window);  // the keys follow the mouse
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        std::lock_guard<std::mutex> guard(view_hand_over.lock);
        view_hand_over.changed = true;
    }
    return true;
}

void optics_window_present()
{
    if (!view.window)
        return;
    {
        std::lock_guard<std::mutex> guard(view_hand_over.lock);
        if (!view_hand_over.changed)
            return;
        view_hand_over.changed = false;
        compose(view_hand_over.rgb, view_hand_over.lines);
    }
    SDL_UpdateTexture(view.texture, nullptr, view.argb.data(), view.width * 4);
    SDL_RenderClear(view.renderer);
    SDL_RenderCopy(view.renderer, view.texture, nullptr, nullptr);
    SDL_RenderPresent(view.renderer);
}

void shrink_picture(const std::vector<uint8_t>& rgb, int from, int to, std::vector<uint8_t>& out)
{
    out.assign(size_t(to) * to * 3, 0);
    for (int y = 0; y < to; y++) {
        const int y0 = y * from / to, y1 = std::max(y0 + 1, (y + 1) * from / to);
        for (int x = 0; x < to; x++) {
            const int x0 = x * from / to, x1 = std::max(x0 + 1, (x + 1) * from / to);
            const int count = (y1 - y0) * (x1 - x0);
            for (int c = 0; c < 3; c++) {
                int sum = 0;
                for (int sy = y0; sy < y1; sy++)
                    for (int sx = x0; sx < x1; sx++)
                        sum += rgb[(size_t(sy) * from + sx) * 3 + c];
                out[(size_t(y) * to + x) * 3 + c] = uint8_t((sum + count / 2) / count);
            }
        }
    }
}

std::vector<std::string> wrap_text(const std::string& text, int columns)
{
    std::vector<std::string> rows;
    std::string rest = text;
    while (columns > 0 && int(rest.size()) > columns) {
        const size_t blank = rest.rfind(' ', size_t(columns));
        const size_t end = blank == std::string::npos || blank == 0 ? size_t(columns) : blank;
        rows.push_back(rest.substr(0, rest.find_last_not_of(' ', end - 1) + 1));
        rest.erase(0, std::min(rest.find_first_not_of(' ', end), rest.size()));
    }
    rows.push_back(rest);
    return rows;
}
