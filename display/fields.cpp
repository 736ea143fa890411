// ---- fields.cpp: status fields, prompts, messages ---------------------------

#include <cstdio>
#include <string>

#include "display/display.h"
#include "platform/platform.h"

namespace {

constexpr int FIELD_COLUMNS = 18;   // status fields in the menu column
constexpr int PROMPT_COLUMNS = 58;  // the prompt line
constexpr int PROMPT_CUT = 56;      // longer prompts are cut so the cursor still fits
constexpr int FIELD_MARGIN = 5;     // pixels from the screen edge to each field's anchor
// A question with a file name leaves at least this much room for the answer,
// or the name is shown as its first NAME_HEAD characters, "~" and its end.
constexpr size_t ANSWER_ROOM = 2;
constexpr size_t NAME_HEAD = 8;

std::string without_trailing_blanks(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A status field: its text cut to 18 columns and padded, at an anchor with
// left justification, top or bottom.
void show_field(SnapField field, int y, double v_justify, const std::string& text, int style)
{
    char line[FIELD_COLUMNS + 1];
    std::snprintf(line, sizeof line, "%-18.18s", text.c_str());
    set_justification(0, v_justify);
    text_at(FIELD_MARGIN, y, line, style);
    set_justification(0.5, 0.5);
    set_snapshot_field(field, without_trailing_blanks(line));
}

// The one line editor of ask, ask_text and show_message: shows the prompt,
// reads keys until Enter or Esc (a message: until any key) and puts the
// screen under the line back. Returns the answer typed; last_key, when
// given, receives the key that ended it.
std::string edit_line(const char* prompt, bool message, int* last_key = nullptr)
{
    const double pen_x = display.pen_x, pen_y = display.pen_y;
    std::string question = std::string(prompt).substr(0, PROMPT_CUT);
    const size_t start = question.size() + 1;        // the answer's first column
    const size_t room = PROMPT_COLUMNS - 1 - start;  // the cursor keeps the last column
    std::string answer;
    int style = INVERSE_SAVED;
    set_justification(0, 1);
    for (;;) {
        std::string line = question;
        line.resize(PROMPT_COLUMNS, ' ');
        line.replace(start, answer.size(), answer);
        line[start + answer.size()] = '_';
        set_justification(0, 1);
        text_at(screen.menu_width + FIELD_MARGIN, FIELD_MARGIN, line.c_str(), style);
        set_snapshot_field(SNAP_PROMPT, without_trailing_blanks(question + " " + answer));
        style = INVERSE;

        const int key = read_text_key();
        if (last_key)
            *last_key = key;
        if (message || key == '\r')
            break;
        if (key == 27) {
            answer.clear();
            break;
        }
        if (key == '\b') {
            if (!answer.empty())
                answer.pop_back();
        } else if (key >= 32 && key <= 126) {
            if (answer.size() < room)
                answer += char(key);
        }
        // Code 0 and the other control codes are ignored.
    }
    set_justification(0.5, 0.5);
    screen_move_to(pen_x, pen_y);
    if (!display.saved_area.empty())
        putimage(display.saved_x, display.saved_y, display.saved_area.data(), COPY_PUT);
    set_snapshot_field(SNAP_PROMPT, "");
    return answer;
}

// The first blank-delimited word of an answer, or the sentinel when there is
// none: blanks only count as no answer, so a handler never goes on with an
// earlier command's value.
std::string first_word(const std::string& answer)
{
    const size_t begin = answer.find_first_not_of(' ');
    if (begin == std::string::npos)
        return NO_ANSWER_TEXT;
    return answer.substr(begin, answer.find(' ', begin) - begin);
}

}  // namespace

std::string question_with_name(std::string_view question, const std::string& name)
{
    std::string words(question);
    const size_t at = words.find("%s");
    if (at == std::string::npos)
        return words;
    words.erase(at, 2);
    // The answer begins one column after the question and the cursor keeps
    // the line's last column.
    const size_t longest = PROMPT_COLUMNS - 2 - ANSWER_ROOM;
    std::string shown = name;
    if (words.size() + name.size() > longest) {
        const size_t head = words.size() + NAME_HEAD + 1;
        const size_t tail = longest > head ? longest - head : 0;
        shown = name.substr(0, NAME_HEAD) + "~" + name.substr(name.size() - tail);
    }
    return words.insert(at, shown);
}

void text_box(const char* text, int style)
{
    if (style != PLAIN) {
        const ColourScheme& c = screen.colours;
        const int px = int(display.pen_x + 0.5), py = int(display.pen_y + 0.5);
        const int w = textwidth(text), h = textheight(text);
        int x0 = px - (w * raster.justify_h) / 2 - 1;
        const int x1 = x0 + w + 2;
        int y0 = py - (h * (2 - raster.justify_v)) / 2 - 1;
        const int y1 = y0 + h + 2;
        if (x0 < 0)
            x0 = 0;
        if (y0 < 0)
            y0 = 0;
        const bool inverse = style < 0;
        if (inverse) {
            setfillstyle(SOLID_FILL, c.foreground);
            setcolor(c.background);
        } else {
            setfillstyle(EMPTY_FILL, c.background);
        }
        if (style == CLEARED_SAVED || style == INVERSE_SAVED) {
            display.saved_area.assign(imagesize(x0, y0, x1, y1), 0);
            getimage(x0, y0, x1, y1, display.saved_area.data());
            display.saved_x = x0;
            display.saved_y = y0;
        }
        bar(x0, y0, x1, y1);
        moveto(px, py);
        outtext(text);
        if (inverse)
            setcolor(c.foreground);
        return;
    }
    outtext(text);
}

void text_at(int x, int y, const char* text, int style)
{
    const double pen_x = display.pen_x, pen_y = display.pen_y;
    screen_move_to(x, y);
    text_box(text, style);
    screen_move_to(pen_x, pen_y);
}

void show_status(const char* text)
{
    const bool echo = text[0] == '\t';
    show_field(SNAP_STATUS, FIELD_MARGIN, 1, echo ? text + 1 : text,
               echo || !text[0] ? CLEARED : INVERSE);
}

void show_cut_status(const char* text)
{
    show_field(SNAP_CUT, screen.maxy - FIELD_MARGIN, 0, text, text[0] ? INVERSE : CLEARED);
}

void show_pending_facet(const PendingCut& pending, int facet_count, int change_in_progress)
{
    std::string text;
    char part[64];
    if (pending.point_count > 0) {
        std::snprintf(part, sizeof part, "%dpt", pending.point_count);
        text += part;
    }
    if (pending.angle_given) {
        std::snprintf(part, sizeof part, "%sa%.2f", text.empty() ? "" : ",", pending.pending_angle);
        text += part;
    }
    if (pending.index_given) {
        std::snprintf(part, sizeof part, "%si%.1f%s", text.empty() ? "" : ",",
                      pending.pending_index, change_in_progress ? "*" : "");
        text += part;
    }
    if (text.empty()) {
        std::snprintf(part, sizeof part, "%d facets", facet_count);
        text = part;
    }
    show_cut_status(text.c_str());
}

void ask(const char* prompt, double& result)
{
    std::sscanf(first_word(edit_line(prompt, false)).c_str(), "%lf", &result);
}

void ask(const char* prompt, int& result)
{
    std::sscanf(first_word(edit_line(prompt, false)).c_str(), "%d", &result);
}

void ask(const char* prompt, std::string& result)
{
    result = first_word(edit_line(prompt, false));
}

void ask_text(const char* prompt, std::string& answer)
{
    answer = edit_line(prompt, false);
}

void show_message(const char* text)
{
    edit_line((std::string(text) + " <any key>").c_str(), true);
}

void show_message_or_interrupt(const char* text)
{
    int key = 0;
    edit_line((std::string(text) + " <any key>").c_str(), true, &key);
    if (key == 27) {
        show_status("Interrupted");
        throw Interrupted{};
    }
}

int read_text_key()
{
    if (screen.mouse_buttons > 0) {
        for (;;) {
            if (key_waiting())
                break;
            const int buttons = mouse_read().buttons;
            if (buttons) {
                wait_button_release();
                return buttons == 1 ? 'y' : buttons == 2 ? '\r' : '\b';
            }
        }
    }
    const int key = read_key();
    if (key != 0)
        return key;
    switch (read_key()) {
    case SCAN_LEFT:
    case SCAN_DEL:
        return '\b';
    case SCAN_RIGHT:
        return ' ';
    default:
        return 0;
    }
}
