// Reading a build script: DOS text lines, trimming, "#" comments, the
// declared count and the fields of an entry line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

constexpr std::size_t SCRIPT_LINE_BUFFER_SIZE = 512;

// A script opened in binary mode and read in the DOS text convention by this
// code, so that every platform reads it alike: CR LF is one line end, a lone
// CR is an ordinary byte and 0x1A ends the text.
struct script_stream {
    std::FILE* file = nullptr;
    unsigned char buffer[4096];
    std::size_t next = 0;
    std::size_t end = 0;
    bool ended = false;  // the end of the file or a 0x1A byte was reached
    int read_error = 0;  // errno of a failed read, 0 while none failed
    bool wide_text = false;  // began with a UTF-16 byte-order mark: not read
    unsigned char start[8] = {};  // the file's first bytes, as they are
    std::size_t start_size = 0;
    bool line_held_zero = false;  // the last line read held a zero byte, which ended it
};

// Opens the script for reading; false if it cannot be opened or is a
// directory. A UTF-8 byte-order mark at its start is skipped; a UTF-16 one
// makes the script unreadable (wide_text and read_error set).
bool open_script(script_stream& script, const char* path);

// Closes the script; false if closing failed.
bool close_script(script_stream& script);

// Reads the next physical line as fgets does: at most size - 1 characters, up
// to and including its line feed, zero-terminated in buffer. Returns the
// number of characters stored; 0 at the end of the script.
std::size_t read_line_piece(script_stream& script, char* buffer, std::size_t size);

// The next line without trailing line feeds, spaces and tabs and without
// leading spaces and tabs; false at the end of the script. A NUL byte ends
// the line's text: what follows it on that line is not part of the line.
// The view points into buffer and is valid until the next read.
bool read_trimmed_line(char* buffer, std::size_t size, script_stream& script,
                       std::string_view& line);

// The next trimmed line that is not empty and does not begin with "#".
bool read_script_line(char* buffer, std::size_t size, script_stream& script,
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
