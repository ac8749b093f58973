// Reading a build script (DOS text, dos_text.h): its lines, trimming, "#" comments, the
// declared count and the fields of an entry line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos_text.h"

constexpr std::size_t SCRIPT_LINE_BUFFER_SIZE = 512;

// The next line without trailing line feeds, spaces and tabs and without
// leading spaces and tabs; false at the end of the script. A NUL byte ends
// the line's text: what follows it on that line is not part of the line.
// The view points into buffer and is valid until the next read.
bool read_trimmed_line(char* buffer, std::size_t size, dos_text& script,
                       std::string_view& line);

// The next trimmed line that is not empty and does not begin with "#".
bool read_script_line(char* buffer, std::size_t size, dos_text& script,
                      std::string_view& line);

// Line 2: blanks, an optional sign, decimal digits up to the first other
// character, taken modulo 2^16 however many digits there are.
std::uint16_t parse_declared_count(std::string_view line);

// An entry line cut at runs of spaces and tabs. Fields after the third are
// ignored; missing fields are empty.
struct entry_fields {
    std::string_view path;
    std::string_view text2;
    std::string_view text3;
};

entry_fields split_entry_line(std::string_view line);
