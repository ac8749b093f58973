#include "dos_text.h"

#include "byte_order_mark.h"
#include "open_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr unsigned char end_of_text_byte = 0x1A;

// True while a byte is waiting in the buffer, reading more if needed.
bool byte_waiting(dos_text& text)
{
    if (text.next < text.end)
        return true;
    if (text.ended)
        return false;
    errno = 0;
    text.end = std::fread(text.buffer, 1, sizeof text.buffer, text.file);
    text.next = 0;
    if (text.end > 0)
        return true;
    if (std::ferror(text.file)) {
        text.read_failed = true;
        text.read_error = errno;
    }
    text.ended = true;
    return false;
}

// A UTF-8 mark is skipped; UTF-16 text is not read.
void skip_byte_order_mark(dos_text& text)
{
    byte_order_mark mark = find_byte_order_mark(text.buffer, text.end);
    if (mark == byte_order_mark::utf8) {
        text.next = UTF8_MARK_SIZE;
    } else if (mark == byte_order_mark::utf16) {
        text.wide_text = true;
        text.read_failed = true;
        text.ended = true;
        text.next = text.end;
    }
}

// The next character with CR LF made one line feed; -1 at the end.
int next_text_char(dos_text& text)
{
    if (!byte_waiting(text))
        return -1;
    unsigned char c = text.buffer[text.next++];
    if (c == end_of_text_byte) {
        text.ended = true;
        text.next = text.end;
        return -1;
    }
    if (c == '\r' && byte_waiting(text) && text.buffer[text.next] == '\n') {
        ++text.next;
        return '\n';
    }
    return c;
}

} // namespace

bool open_dos_text(dos_text& text, const char* path)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return false;
    text.file = std::fopen(path, "rb");
    if (text.file == nullptr)
        return false;
    if (byte_waiting(text)) {
        text.start_size = std::min(text.end, sizeof text.start);
        std::memcpy(text.start, text.buffer, text.start_size);
        skip_byte_order_mark(text);
    }
    return true;
}

bool close_dos_text(dos_text& text)
{
    if (text.file == nullptr)
        return true;
    bool closed = std::fclose(text.file) == 0;
    text.file = nullptr;
    return closed;
}

std::size_t read_dos_line(dos_text& text, char* line, std::size_t size)
{
    std::size_t length = 0;
    text.line_held_zero = false;
    while (length + 1 < size && byte_waiting(text)) {
        // The bytes up to the next line feed, CR or 0x1A go in one copy; the
        // byte that stops them goes through next_text_char, which knows the
        // DOS convention (CR LF across the buffer's edge included).
        const unsigned char* from = text.buffer + text.next;
        std::size_t count = std::min(text.end - text.next, size - 1 - length);
        std::size_t plain = 0;
        while (plain < count && from[plain] != '\n' && from[plain] != '\r' && from[plain] != end_of_text_byte)
            ++plain;
        text.line_held_zero = text.line_held_zero || std::memchr(from, 0, plain) != nullptr;
        std::memcpy(line + length, from, plain);
        length += plain;
        text.next += plain;
        if (plain == count)
            continue;  // the buffer or the line's room ran out
        int c = next_text_char(text);
        if (c < 0)
            break;
        line[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    line[length] = '\0';
    return length;
}

std::string dos_text_problem(const dos_text& text)
{
    return text.wide_text ? "UTF-16 text; the script must be 8-bit text" : system_reason(text.read_error);
}
