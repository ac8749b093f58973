// Adler-32 (sums modulo 65521, starting at 1), which xdelta3 keeps of every
// window a VCDIFF patch makes, to tell a wrong original from the right one.
#pragma once

#include <cstddef>
#include <cstdint>

// The Adler-32 of bytes that follow those adler is the sum of (1 for none).
std::uint32_t adler32_update(std::uint32_t adler, const unsigned char* bytes, std::size_t count);

std::uint32_t adler32_of(const unsigned char* bytes, std::size_t count);
