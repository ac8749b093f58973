#include "build_script.h"

#include "byte_order_mark.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr int end_of_text_byte = 0x1A;

bool refill(script_stream& script)
{
    if (script.ended)
        return false;
    script.next = 0;
    errno = 0;
    script.end = std::fread(script.buffer, 1, sizeof script.buffer, script.file);
    if (script.end > 0)
        return true;
    if (std::ferror(script.file))
        script.read_error = errno != 0 ? errno : EIO;
    script.ended = true;
    return false;
}

// A UTF-8 mark is skipped; UTF-16 text is no script at all.
void skip_byte_order_mark(script_stream& script)
{
    byte_order_mark mark = find_byte_order_mark(script.buffer, script.end);
    if (mark == byte_order_mark::utf8) {
        script.next = UTF8_MARK_SIZE;
    } else if (mark == byte_order_mark::utf16) {
        script.wide_text = true;
        script.read_error = EILSEQ;
        script.ended = true;
        script.next = script.end;
    }
}

// The next character of the text after the DOS translation, or -1 at its end.
int next_text_char(script_stream& script)
{
    if (script.next == script.end && !refill(script))
        return -1;
    int c = script.buffer[script.next++];
    if (c == end_of_text_byte) {
        script.ended = true;
        script.next = script.end;
        return -1;
    }
    if (c != '\r')
        return c;
    if (script.next == script.end && !refill(script))
        return c;
    if (script.buffer[script.next] == '\n') {
        ++script.next;
        return '\n';
    }
    return c;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The C library's white space, which atoi skips before a number.
bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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

bool open_script(script_stream& script, const char* path)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return false;
    script.file = std::fopen(path, "rb");
    if (script.file == nullptr)
        return false;
    if (refill(script)) {
        script.start_size = std::min(script.end, sizeof script.start);
        std::memcpy(script.start, script.buffer, script.start_size);
        skip_byte_order_mark(script);
    }
    return true;
}

bool close_script(script_stream& script)
{
    if (script.file == nullptr)
        return true;
    bool closed = std::fclose(script.file) == 0;
    script.file = nullptr;
    return closed;
}

std::size_t read_line_piece(script_stream& script, char* buffer, std::size_t size)
{
    std::size_t count = 0;
    script.line_held_zero = false;
    while (count + 1 < size) {
        int c = next_text_char(script);
        if (c < 0)
            break;
        script.line_held_zero = script.line_held_zero || c == 0;
        buffer[count++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[count] = '\0';
    return count;
}

bool read_trimmed_line(char* buffer, std::size_t size, script_stream& script,
                       std::string_view& line)
{
    if (read_line_piece(script, buffer, size) == 0)
        return false;
    std::size_t end = std::strlen(buffer);
    while (end > 0 && (buffer[end - 1] == '\n' || is_blank(buffer[end - 1])))
        --end;
    std::size_t start = 0;
    while (start < end && is_blank(buffer[start]))
        ++start;
    line = std::string_view(buffer + start, end - start);
    return true;
}

bool read_script_line(char* buffer, std::size_t size, script_stream& script,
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
    std::uint16_t value = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(line[at] - '0'));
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
