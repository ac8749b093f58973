// 64-bit positions on stdio streams, also where long is 32 bits.
#pragma once

#include <cstdint>
#include <cstdio>

// Moves the stream to an absolute position; false on failure.
bool seek_to_offset(std::FILE* stream, std::uint64_t offset);
