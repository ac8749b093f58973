// 64-bit FNV-1a: a fast hash for telling names apart in tables, not for
// trust. Whoever keys a table by it must settle a collision some safe way.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint64_t FNV1A_START = 14695981039346656037u;

inline std::uint64_t fnv1a(const void* bytes, std::size_t count, std::uint64_t hash = FNV1A_START)
{
    auto from = static_cast<const unsigned char*>(bytes);
    for (std::size_t k = 0; k < count; ++k)
        hash = (hash ^ from[k]) * 1099511628211u;
    return hash;
}
