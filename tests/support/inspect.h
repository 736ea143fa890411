// Looking into a stone and into written text, for tests.
#pragma once

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "stone/stone.h"

namespace inspect {

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The corners of the facet's polygon from its entry vertex.
inline std::vector<Vec3> corners_of(const Facet& f)
{
    return ring_corners(f);
}

inline std::vector<const Facet*> facets_of(const Stone& stone)
{
    std::vector<const Facet*> list;
    for (const Facet* f = stone.first; f; f = f->next)
        list.push_back(f);
    return list;
}

// Each facet's plane and tier, in list order: equal lists are the same design.
using Plane = std::tuple<double, double, double, int>;
inline std::vector<Plane> planes_of(const Stone& stone)
{
    std::vector<Plane> planes;
    for (const Facet* f = stone.first; f; f = f->next)
        planes.emplace_back(f->a, f->b, f->c, f->tier);
    return planes;
}

}  // namespace inspect
