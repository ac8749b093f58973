// Writing lines of the patch language that patch's reader and parser read
// back to exactly the command, offset and bytes written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Bytes per VER or CHA line: "CHA 0000102a ", two digits a byte and the
// line end stay within one 255-character piece of the reader.
constexpr std::size_t BYTES_PER_LINE = 120;

// Offsets are signed 32-bit: a line cannot start above this one.
constexpr std::uint64_t LARGEST_LINE_OFFSET = 0x7FFFFFFF;

// "VER 0000102a 4c90" or "CHA ..." and a line feed: the offset as eight
// lower-case digits, the bytes as pairs of upper-case ones. At most
// BYTES_PER_LINE bytes, and an offset no larger than LARGEST_LINE_OFFSET.
std::string verify_line(std::uint64_t offset, const unsigned char* bytes, std::size_t count);
std::string change_line(std::uint64_t offset, const unsigned char* bytes, std::size_t count);
// The same lines at the end of text, for writers of many lines.
void append_verify_line(std::string& text, std::uint64_t offset, const unsigned char* bytes, std::size_t count);
void append_change_line(std::string& text, std::uint64_t offset, const unsigned char* bytes, std::size_t count);

// "FILE path" and a line feed.
std::string file_line(std::string_view path);

// Why path cannot be a FILE operand, or nullptr: empty, holding a blank, a
// tab, a line feed, a zero byte or 0x1A, beginning with ";", ending in a
// carriage return, or too long for one line.
const char* file_path_problem(std::string_view path);

// "; text" and a line feed, for text of at most 250 characters and no line
// feed, so that the comment is one piece.
std::string comment_line(std::string_view text);
