// A patch script opened in binary mode and read in the DOS text convention
// by this code, the same on every platform: CR LF ends a line, a lone CR is
// an ordinary byte and 0x1A ends the text.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr std::size_t PATCH_LINE_BUFFER_SIZE = 256;

struct patch_script {
    std::FILE* file = nullptr;
    unsigned char chunk[4096];
    std::size_t chunk_used = 0;
    std::size_t chunk_length = 0;
    bool finished = false;  // end of file or 0x1A reached
    int read_error = 0;     // errno of a failed read, 0 while none failed
    bool wide_text = false; // began with a UTF-16 byte-order mark: not read
};

// False when the path cannot be opened or names a directory. A UTF-8
// byte-order mark at the start is skipped; a UTF-16 one makes the script
// unreadable (wide_text and read_error set).
bool open_patch_script(patch_script& script, const char* path);
void close_patch_script(patch_script& script);

// Why reading the script failed (read_error set): a UTF-16 script, or the
// system's text for the error.
const char* script_read_problem(const patch_script& script);

// One physical line as fgets reads it: at most size - 1 characters, up to and
// including the line feed, zero-terminated. Returns how many characters were
// stored, 0 at the end of the script.
std::size_t read_patch_line(patch_script& script, char* line, std::size_t size);
