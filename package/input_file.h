// An entry's input file, opened, measured and read. Platform code of its own:
// input_file_posix.cpp (descriptors) and input_file_stdio.cpp (the portable
// standard-library fallback) behave alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class input_state {
    none,       // a "*" entry, or no regular file could be opened: "not found"
    opened,     // open and measured
    unreadable  // opened, but its length could not be measured
};

// Bytes that come from elsewhere than a file of their own: a member of an
// archive being read. Reads up to count bytes, fewer only at its end or
// on a failure.
struct input_source {
    virtual std::size_t read(unsigned char* bytes, std::size_t count) = 0;

protected:
    ~input_source() = default;
};

struct input_file {
    std::FILE* file = nullptr;  // the stdio fallback's stream
    int descriptor = -1;        // the POSIX descriptor
    input_source* source = nullptr;  // set instead of both by whoever opened it
    std::uint64_t length = 0;
    input_state state = input_state::none;
};

// Opens a regular file and measures it. Anything else, a directory say, is a
// file that cannot be opened, as on DOS.
void open_input_file(const std::string& path, input_file& input);

// Reads up to count bytes; fewer only at the end of the file or on a failure.
std::size_t read_input(input_file& input, unsigned char* bytes, std::size_t count);

// Closes the file; a read-only file loses nothing when closing fails.
void close_input_file(input_file& input);
