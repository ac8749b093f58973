// 64-bit positions on stdio streams, also where long is 32 bits, and the
// kind of file an open stream reads.
#pragma once

#include <cstdint>
#include <cstdio>

// Moves the stream to an absolute position; false on failure.
bool seek_absolute(std::FILE* stream, std::uint64_t position);

// Moves the stream to its end; false on failure.
bool seek_end(std::FILE* stream);

// The stream's current position, or -1 on failure.
std::int64_t current_position(std::FILE* stream);

// True when the open stream reads a regular file. Checked on the stream
// itself, so no other file can take the path's place in between.
bool stream_is_regular_file(std::FILE* stream);
