/*
 * Builds lines of the patch language as text. The returning and the appending forms of VER and CHA
 * all end in append_bytes_line, so both commands share one layout and a returned line equals an
 * appended one. file_line and comment_line check nothing, so file_path_problem has to be asked
 * about a path before file_line is given it.
 */
#include "patch_script_writer.h"

#include "patch_script.h"

#include <cstdio>
#include <cstring>

namespace {

const char hex_digits[] = "0123456789ABCDEF";

const char lower_hex_digits[] = "0123456789abcdef";

// "VER 0000102a 4C90\n" at the end of text: written by hand in place, since
// these lines come by the hundred thousand.
void append_bytes_line(std::string& text, const char* command, std::uint64_t offset, const unsigned char* bytes,
                       std::size_t count)
{
    std::size_t command_size = std::strlen(command);
    // Eight digits hold offsets up to 0xFFFFFFFF; a larger one widens the field, so 0x123456789
    // takes nine. Testing digits < 16 first keeps the shift below 64, beyond which it would be
    // undefined.
    int digits = 8;
    while (digits < 16 && (offset >> (4 * digits)) != 0)
        ++digits;
    std::size_t start = text.size();
    // The exact length, since the code below writes through a bare pointer: "VER" with eight
    // digits and two bytes takes 3 + 1 + 8 + 1 + 4 + 1 = 18 characters.
    text.resize(start + command_size + 1 + static_cast<std::size_t>(digits) + 1 + 2 * count + 1);
    char* out = &text[start];
    std::memcpy(out, command, command_size);
    out += command_size;
    *out++ = ' ';
    for (int k = digits - 1; k >= 0; --k)
        *out++ = lower_hex_digits[(offset >> (4 * k)) & 0x0F];
    *out++ = ' ';
    for (std::size_t k = 0; k < count; ++k) {
        *out++ = hex_digits[bytes[k] >> 4];
        *out++ = hex_digits[bytes[k] & 0x0F];
    }
    *out = '\n';
}

} // namespace

std::string verify_line(std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    std::string line;
    append_verify_line(line, offset, bytes, count);
    return line;
}

std::string change_line(std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    std::string line;
    append_change_line(line, offset, bytes, count);
    return line;
}

void append_verify_line(std::string& text, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    append_bytes_line(text, "VER", offset, bytes, count);
}

void append_change_line(std::string& text, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    append_bytes_line(text, "CHA", offset, bytes, count);
}

std::string file_line(std::string_view path)
{
    return "FILE " + std::string(path) + "\n";
}

const char* file_path_problem(std::string_view path)
{
    // Must come first: front() and back() below need a path that is not empty.
    if (path.empty())
        return "is empty";
    if (path.front() == ';')
        return "begins with ;, which makes a comment";
    // "FILE " and the path, with the line feed, in one piece.
    if (path.size() + 6 > PATCH_LINE_BUFFER_SIZE - 1)
        return "is too long for one line";
    if (path.back() == '\r')
        return "ends in a carriage return, which the line end would take";
    for (char c : path) {
        if (c == ' ' || c == '\t' || c == '\n')
            return "holds a blank, a tab or a line feed, which end a FILE operand";
        if (c == '\0' || c == 0x1A)
            return "holds a zero byte or 0x1A";
    }
    return nullptr;
}

std::string comment_line(std::string_view text)
{
    return "; " + std::string(text) + "\n";
}
