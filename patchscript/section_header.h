// The comment lines that make writes before each FILE line: the sizes and
// SHA-256 digests of the original and the modified file. reverse reads the
// original's size back, to know which changed bytes lie past the end that
// the original had.
#pragma once

#include <cstdint>
#include <string>

std::string section_header(std::uint64_t original_size, const std::string& original_digest,
                           std::uint64_t modified_size, const std::string& modified_digest);

// The size that a "; original: N bytes, ..." line gives; false for any other line.
bool read_original_size(const char* line, std::uint64_t& size);
