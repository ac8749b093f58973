// The package file as it is written, with its position kept here, so that
// offsets need no tell and the 4 GiB limit is checked before any byte would
// pass it. The first failure sticks: later writes do nothing, and the run
// checks the stream after each entry and before it ends.
//
// package_stream.cpp holds what every platform shares; the file itself is
// written by package_stream_posix.cpp (a descriptor, its own buffer, and
// vectored writes for data) or package_stream_stdio.cpp (the portable
// standard-library fallback). Both write the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "replace_file.h"

struct package_stream {
    std::FILE* file = nullptr;  // the stdio fallback's stream
    int descriptor = -1;        // the POSIX descriptor
    std::unique_ptr<char[]> buffer;
    std::size_t buffered = 0;   // bytes waiting in buffer (POSIX)
    std::uint64_t position = 0;
    int error = 0;              // errno of the first failed write, seek or close
    bool failed = false;        // a write, seek or close failed
    bool over_limit = false;    // a write would have passed PACKAGE_SIZE_LIMIT
    file_replacement replacement;  // written beside the package, renamed over it when kept
};

// Starts a new package file at path: a temporary file beside it, so that an
// existing package stays as it was until the new one is kept.
replacement_start create_package(package_stream& package, const std::string& path);

// Starts a package file at path itself, which must not exist yet: for a
// caller that renames it in later, with other files, as one change. Kept
// by close_package and package_ok; the caller removes it on a failure.
// False (errno set) when it cannot be created.
bool create_package_at(package_stream& package, const std::string& path);

void seek_package(package_stream& package, std::uint64_t position);
void write_package_bytes(package_stream& package, const void* bytes, std::size_t count);

// Writes count data bytes as data blocks: BLOCK_LIMIT bytes each but the last,
// each after its 4-byte length.
void write_package_blocks(package_stream& package, const unsigned char* data, std::size_t count);

void write_le32(package_stream& package, std::uint32_t value);

// Copies count bytes of source (a file open for reading, unbuffered) from
// offset on into the package: in the kernel where it can (copy_file_range,
// which shares the blocks where the file system allows), else through a
// buffer. False when source ended early or could not be read (errno set);
// a failed write is the package's failure, as for any write.
bool copy_into_package(package_stream& package, std::FILE* source, std::uint64_t offset, std::uint64_t count);

// Writes the text and its zero byte; returns the offset at which it begins.
std::uint32_t write_text(package_stream& package, std::string_view text);

// True while nothing has failed and the package would still fit the limit.
bool package_ok(const package_stream& package);

// Closes the file, recording a failure of the final flush or close.
void close_package(package_stream& package);

// Closes the file and, when nothing failed, renames it over the package
// path. Returns package_ok: false when anything failed, and then the
// temporary file is gone and the old package is untouched.
bool keep_package(package_stream& package);

// Closes and removes the temporary file unless it was kept.
void discard_package(package_stream& package);

// For the platform files: false, and the package marked over the limit, when
// count more bytes would not fit.
bool room_for(package_stream& package, std::uint64_t count);
// For the platform files: records errno (0 where the system gave none) as the failure.
void record_package_failure(package_stream& package);
// For the platform files: a copy through a buffer of read_at and writes.
bool copy_through_buffer(package_stream& package, std::FILE* source, std::uint64_t offset, std::uint64_t count);
// For the platform files: data blocks one length and one block at a time.
void write_blocks_one_by_one(package_stream& package, const unsigned char* data, std::size_t count);
