// What every fuzz target checks of the stone a reader left.
#pragma once

#include <cmath>
#include <cstdlib>

#include "files/files.h"
#include "stone/stone.h"

inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Every plane and corner sound, every ring closed both ways.
inline void check_sound(const Stone& stone)
{
    int count = 0;
    for (const Facet* f = stone.first; f; f = f->next, count++) {
        require(plane_is_sound(f->a, f->b, f->c));
        require(f->next ? f->next->prev == f : stone.last == f);
        for (const Vec3& v : corners(*f))
            require(corner_is_sound(v.x, v.y, v.z));
    }
    require(count == stone.facet_count);
}

// Each polygon the face its plane cuts from all the planes, and the volume
// theirs: open stones too, which nothing downstream takes.
inline void check_outlines_hold(const Stone& stone)
{
    int facet = 0;
    require(check_outlines(stone, facet) == OUTLINES_HOLD);
}

// The binary file of the stone reads back without a word and with every facet:
// no reader may take what its own writer cannot give back.
inline void check_binary_round_trip(Stone& stone)
{
    Stone back;
    int messages = 0;
    back.hooks.show_message = [&messages](const char*) { messages++; };
    restore_project_bytes(back, project_bytes(stone));
    require(messages == 0 && back.facet_count == stone.facet_count);
}
