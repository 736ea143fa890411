// The tests' own reader of binary STL files, independent of the writer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

struct StlPoint {
    float x, y, z;
    bool operator<(const StlPoint& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
};

struct Stl {
    std::string header;                              // the 80 bytes
    uint32_t count = 0;                              // the triangle count it states
    std::vector<std::array<StlPoint, 4>> triangles;  // the normal, then the corners
};

inline uint32_t stl_u32_at(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

inline float stl_f32_at(const std::string& bytes, size_t at)
{
    const uint32_t bits = stl_u32_at(bytes, at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Reads the header, the count and as many whole 50-byte records as there are.
inline Stl read_stl(const std::string& bytes)
{
    Stl stl;
    if (bytes.size() < 84)
        return stl;
    stl.header = bytes.substr(0, 80);
    stl.count = stl_u32_at(bytes, 80);
    for (size_t at = 84; at + 50 <= bytes.size(); at += 50) {
        std::array<StlPoint, 4> t;
        for (size_t k = 0; k < 4; k++)
            t[k] = {stl_f32_at(bytes, at + 12 * k), stl_f32_at(bytes, at + 12 * k + 4),
                    stl_f32_at(bytes, at + 12 * k + 8)};
        stl.triangles.push_back(t);
    }
    return stl;
}
