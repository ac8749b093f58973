#include "patch_script.h"

#include "byte_order_mark.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr unsigned char dos_end_of_file = 0x1A;

// True while a byte is waiting in the chunk, reading the next one if needed.
bool byte_waiting(patch_script& script)
{
    if (script.chunk_used < script.chunk_length)
        return true;
    if (script.finished)
        return false;
    errno = 0;
    script.chunk_length = std::fread(script.chunk, 1, sizeof script.chunk, script.file);
    script.chunk_used = 0;
    if (script.chunk_length == 0) {
        script.finished = true;
        if (std::ferror(script.file))
            script.read_error = errno != 0 ? errno : EIO;
    }
    return script.chunk_length > 0;
}

// A UTF-8 mark is skipped; UTF-16 text is no script at all.
void skip_byte_order_mark(patch_script& script)
{
    byte_order_mark mark = find_byte_order_mark(script.chunk, script.chunk_length);
    if (mark == byte_order_mark::utf8) {
        script.chunk_used = UTF8_MARK_SIZE;
    } else if (mark == byte_order_mark::utf16) {
        script.wide_text = true;
        script.read_error = EILSEQ;
        script.finished = true;
        script.chunk_used = script.chunk_length;
    }
}

// The next character with CR LF made one line feed; -1 at the end.
int read_text_char(patch_script& script)
{
    if (!byte_waiting(script))
        return -1;
    unsigned char c = script.chunk[script.chunk_used++];
    if (c == dos_end_of_file) {
        script.finished = true;
        script.chunk_used = script.chunk_length;
        return -1;
    }
    if (c == '\r' && byte_waiting(script) && script.chunk[script.chunk_used] == '\n') {
        ++script.chunk_used;
        return '\n';
    }
    return c;
}

} // namespace

bool open_patch_script(patch_script& script, const char* path)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return false;
    script.file = std::fopen(path, "rb");
    if (script.file == nullptr)
        return false;
    if (byte_waiting(script))
        skip_byte_order_mark(script);
    return true;
}

const char* script_read_problem(const patch_script& script)
{
    return script.wide_text ? "UTF-16 text; the script must be 8-bit text" : std::strerror(script.read_error);
}

void close_patch_script(patch_script& script)
{
    if (script.file != nullptr)
        std::fclose(script.file);  // read-only: nothing is lost when this fails
    script.file = nullptr;
}

std::size_t read_patch_line(patch_script& script, char* line, std::size_t size)
{
    std::size_t length = 0;
    while (length + 1 < size && byte_waiting(script)) {
        // The bytes up to the next line feed, CR or 0x1A go in one copy; the
        // byte that stops them goes through read_text_char, which knows the
        // DOS convention (CR LF across a chunk's edge included).
        const unsigned char* from = script.chunk + script.chunk_used;
        std::size_t count = std::min(script.chunk_length - script.chunk_used, size - 1 - length);
        std::size_t plain = 0;
        while (plain < count && from[plain] != '\n' && from[plain] != '\r' && from[plain] != dos_end_of_file)
            ++plain;
        std::memcpy(line + length, from, plain);
        length += plain;
        script.chunk_used += plain;
        if (plain == count)
            continue;  // the chunk or the line's room ran out
        int c = read_text_char(script);
        if (c < 0)
            break;
        line[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    line[length] = '\0';
    return length;
}
