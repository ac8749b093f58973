// A target file, read and written at absolute offsets. Platform code of its
// own: target_file_posix.cpp (the file mapped into memory, with positioned
// reads and writes past its end and after a fault) and target_file_stdio.cpp
// (the portable standard-library fallback).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct target_file {
    std::FILE* file = nullptr;  // the stdio fallback's stream
    int descriptor = -1;        // the POSIX descriptor
    unsigned char* mapping = nullptr;  // POSIX: the file as it was opened, mapped
    std::uint64_t mapped_size = 0;
    // POSIX: one past the last byte read or written through the mapping. A
    // file shortened from outside drops what was written past its new end
    // within its last page, where no fault tells, and reads zeros there.
    std::uint64_t mapped_read_end = 0;
    std::uint64_t mapped_write_end = 0;
};

// What a target shortened by another program while it was mapped cost.
enum class target_shortening { none, writes_lost, reads_unsure };

// Opens an existing regular file for reading and writing, never creating or
// emptying it; false for anything else.
bool open_target_file(const std::string& path, target_file& target);

bool target_is_open(const target_file& target);

// Writes count bytes at offset; false (errno set) on a failure.
bool write_target_bytes(target_file& target, std::uint64_t offset, const unsigned char* bytes,
                        std::size_t count);

// Reads up to count bytes at offset into bytes, setting got: fewer only at
// the end of the file. False (errno set) on a failure.
bool read_target_bytes(target_file& target, std::uint64_t offset, unsigned char* bytes, std::size_t count,
                       std::size_t& got);

// Reads again bytes that differ from what was expected, after checking the
// file's size now: where the file was shortened under the mapping, bytes
// past its new end are then not there, as without a mapping. Updates got.
bool read_target_bytes_again(target_file& target, std::uint64_t offset, unsigned char* bytes, std::size_t count,
                             std::size_t& got);

// Before a target is reported: whether it was shortened under the mapping
// so that bytes written through it past the new end were dropped, or bytes
// read through it past the new end were zeros that were never there.
target_shortening check_target_shortening(target_file& target);

// Closes the target; false (errno set) when its changes could not all be kept.
bool close_target_file(target_file& target);
