// Hooks that remember what the engine showed, drew and checked.
#pragma once

#include <string>
#include <vector>

#include "stone/stone.h"

struct Recording {
    std::vector<std::string> messages;
    std::vector<std::string> statuses;
    int draws = 0;
    int erases = 0;
    int interrupt_checks = 0;
    int interrupt_at = -1;  // the check with this number throws Interrupted
};

inline void record_into(Stone& stone, Recording& rec)
{
    stone.hooks.draw_facet = [&rec](const Facet&) { rec.draws++; };
    stone.hooks.erase_facet = [&rec](const Facet&) { rec.erases++; };
    stone.hooks.redraw = [](int) {};
    stone.hooks.show_message = [&rec](const char* text) { rec.messages.push_back(text); };
    stone.hooks.show_status = [&rec](const char* text) { rec.statuses.push_back(text); };
    stone.hooks.check_interrupt = [&rec] {
        if (rec.interrupt_checks++ == rec.interrupt_at)
            throw Interrupted{};
    };
}
