// What every fuzz target checks of the stone a reader left.
#pragma once

#include <cmath>
#include <cstdlib>

#include "stone/stone.h"

inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Every plane and corner finite, every ring closed both ways.
inline void check_sound(const Stone& stone)
{
    int count = 0;
    for (const Facet* f = stone.first; f; f = f->next, count++) {
        require(std::isfinite(f->a) && std::isfinite(f->b) && std::isfinite(f->c));
        require(f->next ? f->next->prev == f : stone.last == f);
        const Vertex* v = f->ring;
        if (!v)
            continue;
        do {
            require(std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
            require(v->next->prev == v);
            v = v->next;
        } while (v != f->ring);
    }
    require(count == stone.facet_count);
}
