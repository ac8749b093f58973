// Parsing one patch script line into a patch_command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class command_kind {
    skipped,  // no token, or a ";" comment
    file,
    verify,
    change,
    unknown,
};

struct patch_command {
    command_kind kind = command_kind::skipped;
    std::string_view command;      // the first token as written
    std::string_view path;         // FILE: the second token
    std::string_view offset_text;  // VER, CHA: the second token as written
    std::int32_t offset = 0;       // VER, CHA: the second token's value
    std::string_view bytes;        // VER, CHA: the third token
    bool change = false;           // set for CHA, clear for VER
};

// Splits the line at runs of spaces, tabs and line feeds. The line ends at
// its first NUL byte, so a NUL never reaches a token.
patch_command parse_command_line(const char* line);

// Signed hexadecimal: white space, a sign, an optional 0x, digits up to the
// first other character; no digits gives 0; clamped to 32 bits, so a value
// above 7FFFFFFF gives 7FFFFFFF.
std::int32_t parse_offset(std::string_view token);

// One byte from a two-character text, read by the offset's rules without
// the clamp and cut to its low 8 bits.
unsigned char parse_byte_pair(char high, char low);

// The byte string's pairs from the left into out (room for bytes.size() / 2);
// a last odd digit is ignored. Returns the number of bytes.
std::size_t decode_byte_string(std::string_view bytes, unsigned char* out);
