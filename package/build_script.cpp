/*
 * Reads script lines into a buffer the caller owns and hands out views of it, so trimming and
 * cutting fields copy nothing. Lines come from read_trimmed_line, directly or through
 * read_script_line, which loops over it; the two parsers then work on such a view alone.
 */
#include "build_script.h"

#include <cstring>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The C library's white space, which atoi skips before a number.
bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leaves at on the blank that ended the field, so repeated calls walk along the line. At the end
// of the line the result is an empty view.
std::string_view next_field(std::string_view line, std::size_t& at)
{
    while (at < line.size() && is_blank(line[at]))
        ++at;
    std::size_t start = at;
    while (at < line.size() && !is_blank(line[at]))
        ++at;
    return line.substr(start, at - start);
}

} // namespace

bool read_trimmed_line(char* buffer, std::size_t size, dos_text& script,
                       std::string_view& line)
{
    if (read_dos_line(script, buffer, size) == 0)
        return false;
    std::size_t end = std::strlen(buffer);
    while (end > 0 && (buffer[end - 1] == '\n' || is_blank(buffer[end - 1])))
        --end;
    std::size_t start = 0;
    // The end is trimmed first and bounds this loop, so a line of blanks gives an empty view.
    while (start < end && is_blank(buffer[start]))
        ++start;
    line = std::string_view(buffer + start, end - start);
    return true;
}

bool read_script_line(char* buffer, std::size_t size, dos_text& script,
                      std::string_view& line)
{
    while (read_trimmed_line(buffer, size, script, line)) {
        if (!line.empty() && line.front() != '#')
            return true;
    }
    return false;
}

std::uint16_t parse_declared_count(std::string_view line)
{
    std::size_t at = 0;
    while (at < line.size() && is_c_space(line[at]))
        ++at;
    bool negative = false;
    if (at < line.size() && (line[at] == '+' || line[at] == '-')) {
        negative = line[at] == '-';
        ++at;
    }
    // The cast wraps at each digit: "65537" reaches 6553, then 65537, which is kept as 1.
    std::uint16_t value = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(line[at] - '0'));
    // The sign is applied modulo 2^16 too, so "-1" gives 65535.
    return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

entry_fields split_entry_line(std::string_view line)
{
    entry_fields fields;
    std::size_t at = 0;
    fields.path = next_field(line, at);
    fields.text2 = next_field(line, at);
    fields.text3 = next_field(line, at);
    return fields;
}
