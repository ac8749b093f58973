#include "patch_script_writer.h"

#include "patch_script.h"

#include <cstdio>

namespace {

const char hex_digits[] = "0123456789ABCDEF";

std::string bytes_line(const char* command, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    char head[32];
    std::snprintf(head, sizeof head, "%s %08llx ", command, static_cast<unsigned long long>(offset));
    std::string line(head);
    line.reserve(line.size() + 2 * count + 1);
    for (std::size_t k = 0; k < count; ++k) {
        line += hex_digits[bytes[k] >> 4];
        line += hex_digits[bytes[k] & 0x0F];
    }
    line += '\n';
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
