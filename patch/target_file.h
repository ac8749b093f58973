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
};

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

// Closes the target; false (errno set) when its changes could not all be kept.
bool close_target_file(target_file& target);
