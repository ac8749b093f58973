// 64-bit positions on stdio streams, also where long is 32 bits, and the
// kind of file an open stream reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Moves the stream to an absolute position; false on failure.
bool seek_absolute(std::FILE* stream, std::uint64_t position);

// Moves the stream to its end; false on failure.
bool seek_end(std::FILE* stream);

// The stream's current position, or -1 on failure.
std::int64_t current_position(std::FILE* stream);

// Reads up to count bytes at an absolute position of a stream opened for
// reading and not buffered by stdio (_IONBF); returns how many it read,
// fewer only at the end of the file or on a failure (ferror then tells, or
// errno). POSIX: pread; Windows: ReadFile at the offset. Neither moves a
// position that other threads share, so reads may run at once.
std::size_t read_at(std::FILE* stream, std::uint64_t position, void* bytes, std::size_t count);

// Writes all count bytes at an absolute position of a stream opened for
// writing and not buffered by stdio; false (errno set) on a failure. Like
// read_at, it moves no position that other threads share.
bool write_at(std::FILE* stream, std::uint64_t position, const void* bytes, std::size_t count);

// Cuts or extends the stream's file to size bytes; false (errno set) on a failure.
bool truncate_file(std::FILE* stream, std::uint64_t size);

// length bytes of the stream's file from offset (a multiple of
// MAPPING_ALIGNMENT) mapped read-only into memory, or null where that
// cannot be done (always on Windows): the caller reads with read_at then.
// Reads from the mapping go through copy_guarded, since a file shortened
// from outside makes them fault.
constexpr std::uint64_t MAPPING_ALIGNMENT = 64 * 1024;
const unsigned char* map_for_reading(std::FILE* stream, std::uint64_t offset, std::size_t length);
void unmap_for_reading(const unsigned char* mapping, std::size_t length);

// True when the open stream reads a regular file. Checked on the stream
// itself, so no other file can take the path's place in between.
bool stream_is_regular_file(std::FILE* stream);
