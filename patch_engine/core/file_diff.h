// The VER and CHA lines that turn one file into another, found in one pass
// over both in large chunks, in constant memory: equal stretches are
// skipped fast, and only the changed runs are formatted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct file_pair_diff {
    std::uint64_t original_size = 0;
    std::uint64_t modified_size = 0;
    std::string original_digest;  // SHA-256, hexadecimal
    std::string modified_digest;
    bool changed = false;
    std::string refusal;  // why no script can make the change; empty if one can
};

// Compares the files; VER lines go to verify_lines, CHA lines to
// change_lines. False (error set) when a file cannot be read.
bool diff_files(const std::string& original, const std::string& modified, std::FILE* verify_lines,
                std::FILE* change_lines, file_pair_diff& diff, std::string& error);

// The same with the modified file open already (read from its start, left
// open): modified names it in errors.
bool diff_file_with_stream(const std::string& original, std::FILE* modified_file, std::uint64_t modified_size,
                           const std::string& modified, std::FILE* verify_lines, std::FILE* change_lines,
                           file_pair_diff& diff, std::string& error);
