// A text file read in the DOS convention by this code, the same on every
// platform: opened in binary mode, CR LF ends a line, a lone CR is an
// ordinary byte and 0x1A ends the text. A UTF-8 byte-order mark at the
// start is skipped; UTF-16 text is not read at all. Both script languages
// (build scripts and patch scripts) read through this.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct dos_text {
    std::FILE* file = nullptr;
    unsigned char buffer[4096];
    std::size_t next = 0;
    std::size_t end = 0;
    bool ended = false;        // the end of the file or a 0x1A byte was reached
    bool read_failed = false;  // a read failed, or the text is UTF-16
    int read_error = 0;        // errno of the failed read; 0 where the system gave none
    bool wide_text = false;    // began with a UTF-16 byte-order mark: not read
    unsigned char start[8] = {};  // the file's first bytes, as they are
    std::size_t start_size = 0;
    bool line_held_zero = false;  // the last line read held a zero byte
};

// Opens the text for reading; false if it cannot be opened (errno set) or
// is a folder.
bool open_dos_text(dos_text& text, const char* path);

// Closes the text; false if closing failed (nothing is lost: it was read).
bool close_dos_text(dos_text& text);

// One physical line as fgets reads it: at most size - 1 characters, up to
// and including its line feed, zero-terminated in line. Returns how many
// characters were stored; 0 at the end of the text.
std::size_t read_dos_line(dos_text& text, char* line, std::size_t size);

// Why reading failed (read_failed set): UTF-16 text, or the system's words.
std::string dos_text_problem(const dos_text& text);
