// The comment lines that make writes before each FILE line: the sizes and
// SHA-256 digests of the original and the modified file. reverse reads the
// original's size back, to know which changed bytes lie past the end that
// the original had.
#pragma once

#include <cstdint>
#include <string>

std::string section_header(std::uint64_t original_size, const std::string& original_digest,
                           std::uint64_t modified_size, const std::string& modified_digest);

// A file as a header line records it: its size and, where the line gives
// 64 hexadecimal digits after "SHA-256 ", its digest.
struct recorded_file {
    std::uint64_t size = 0;
    std::string digest;  // empty where the line gives none
};

// What make's header before a FILE line records of the file before and
// after the script.
struct make_header {
    bool has_original = false;
    recorded_file original;
    bool has_result = false;
    recorded_file result;
};

enum class header_line { other, original, modified };

// What a "; original: N bytes, SHA-256 D" or "; modified: ..." line gives;
// header_line::other for any other line.
header_line read_header_line(const char* line, recorded_file& file);
