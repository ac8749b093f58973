// The package file as it is written: a stdio stream whose position is kept
// here, so that offsets need no tell and the 4 GiB limit is checked before
// any byte would pass it. The first failure sticks: later writes do nothing,
// and the run checks the stream after each entry and before it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

struct package_stream {
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> stdio_buffer;
    std::uint64_t position = 0;
    int error = 0;            // errno of the first failed write, seek or close
    bool failed = false;      // a write, seek or close failed
    bool over_limit = false;  // a write would have passed PACKAGE_SIZE_LIMIT
};

// Creates (or empties) the package file for writing in binary mode.
bool create_package(package_stream& package, const char* path);

void seek_package(package_stream& package, std::uint64_t position);
void write_package_bytes(package_stream& package, const void* bytes, std::size_t count);
void write_le32(package_stream& package, std::uint32_t value);

// Writes the text and its zero byte; returns the offset at which it begins.
std::uint32_t write_text(package_stream& package, std::string_view text);

// True while nothing has failed and the package would still fit the limit.
bool package_ok(const package_stream& package);

// Closes the file, recording a failure of the final flush or close.
void close_package(package_stream& package);
