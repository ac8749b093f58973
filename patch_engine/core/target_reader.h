// A target file opened as the byte patcher opens it, but only read: at
// offsets, or in rising order of offset through a window, so that
// neighbouring runs cost one read. The dry run and apply read targets so.
#pragma once

#include "byte_overlay.h"
#include "regular_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// The window of in-order reads, and a good size for reading a target through.
constexpr std::size_t TARGET_READER_WINDOW = 1024 * 1024;

// A target file opened for reading, read at offsets directly or, in rising
// order of offset, through a window, so that neighbouring runs cost one read.
struct target_reader {
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
    file_identity identity;
    std::unique_ptr<unsigned char[]> window;
    std::uint64_t window_start = 0;
    std::size_t window_length = 0;
};

// Opens path as patch finds it; false when it cannot be opened as patch
// would open it (access), or is no regular file.
bool open_target_reader(const std::string& path, file_access access, target_reader& reader);
void close_target_reader(target_reader& reader);

// Up to count bytes at offset; returns how many it got (fewer past the end).
std::size_t read_target_at(target_reader& reader, std::uint64_t offset, unsigned char* bytes, std::size_t count);
std::size_t read_target_in_order(target_reader& reader, std::uint64_t offset, unsigned char* bytes,
                                 std::size_t count);

// True when the file holds every byte of the overlay now.
bool file_holds(target_reader& reader, const byte_overlay& overlay);
