#include "patch_script_writer.h"

#include "patch_script.h"

#include <cstdio>
#include <cstring>

namespace {

const char hex_digits[] = "0123456789ABCDEF";

const char lower_hex_digits[] = "0123456789abcdef";

// "VER 0000102a 4C90\n": written by hand into one allocation, since these
// lines come by the hundred thousand.
std::string bytes_line(const char* command, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    std::string line(std::strlen(command) + 1 + 16 + 1 + 2 * count + 1, '\0');
    char* out = &line[0];
    while (*command != '\0')
        *out++ = *command++;
    *out++ = ' ';
    int digits = 8;
    while (digits < 16 && (offset >> (4 * digits)) != 0)
        ++digits;
    for (int k = digits - 1; k >= 0; --k)
        *out++ = lower_hex_digits[(offset >> (4 * k)) & 0x0F];
    *out++ = ' ';
    for (std::size_t k = 0; k < count; ++k) {
        *out++ = hex_digits[bytes[k] >> 4];
        *out++ = hex_digits[bytes[k] & 0x0F];
    }
    *out++ = '\n';
    line.resize(static_cast<std::size_t>(out - line.data()));
    return line;
}

} // namespace

std::string verify_line(std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    return bytes_line("VER", offset, bytes, count);
}

std::string change_line(std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    return bytes_line("CHA", offset, bytes, count);
}

std::string file_line(std::string_view path)
{
    return "FILE " + std::string(path) + "\n";
}

const char* file_path_problem(std::string_view path)
{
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
