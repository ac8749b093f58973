// Writes a VCDIFF patch window by window: each window of the result is
// compared with the original at the same offsets, its segment; bytes that
// stay are copied from it, runs of one byte are RUN, the rest are added.
// No secondary compression, the default code table, addresses in mode 0
// (the offset in the segment), and the Adler-32 of every window, which
// xdelta3 checks.
#include "vcdiff_patch.h"

#include "adler32.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Shorter stretches that stay are added: a COPY would be no shorter.
constexpr std::size_t SHORTEST_COPY = 4;
constexpr std::size_t SHORTEST_RUN = 8;

// The default code table's entries used: RUN, ADD and COPY in mode 0 with
// the size given after them, and those with the size in the code.
constexpr unsigned char CODE_RUN = 0;
constexpr unsigned char CODE_ADD = 1;    // + size for sizes 1 to 17
constexpr unsigned char CODE_COPY = 19;  // + size - 3 for sizes 4 to 18

void put_integer(std::string& out, std::uint64_t value)
{
    unsigned char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count-- > 0)
        out.push_back(static_cast<char>(digits[count] | (count != 0 ? 0x80 : 0)));
}

// Where the stretch from at on in which a and b agree ends, before end.
std::size_t agreeing_end(const unsigned char* a, const unsigned char* b, std::size_t at, std::size_t end)
{
    while (at + 8 <= end) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        if (x != y)
            break;
        at += 8;
    }
    while (at < end && a[at] == b[at])
        ++at;
    return at;
}

std::size_t run_end(const unsigned char* bytes, std::size_t at, std::size_t end)
{
    unsigned char first = bytes[at];
    while (at < end && bytes[at] == first)
        ++at;
    return at;
}

struct window_sections {
    std::string data;
    std::string instructions;
    std::string addresses;

    void add(const unsigned char* bytes, std::size_t count)
    {
        if (count == 0)
            return;
        if (count <= 17) {
            instructions.push_back(static_cast<char>(CODE_ADD + count));
        } else {
            instructions.push_back(static_cast<char>(CODE_ADD));
            put_integer(instructions, count);
        }
        data.append(reinterpret_cast<const char*>(bytes), count);
    }

    void run(unsigned char byte, std::size_t count)
    {
        instructions.push_back(static_cast<char>(CODE_RUN));
        put_integer(instructions, count);
        data.push_back(static_cast<char>(byte));
    }

    void copy(std::size_t address, std::size_t count)
    {
        if (count <= 18) {
            instructions.push_back(static_cast<char>(CODE_COPY + count - 3));
        } else {
            instructions.push_back(static_cast<char>(CODE_COPY));
            put_integer(instructions, count);
        }
        put_integer(addresses, address);
    }
};

// One window: the result's count bytes at offset, the original's segment
// the first segment_length of source.
std::string encode_window(std::uint64_t offset, const unsigned char* source, std::size_t segment_length,
                          const unsigned char* result, std::size_t count)
{
    window_sections sections;
    std::size_t added_from = 0;  // the bytes from here to at wait to be added
    std::size_t at = 0;
    while (at < count) {
        if (at < segment_length) {
            std::size_t end = agreeing_end(source, result, at, segment_length);
            if (end - at >= SHORTEST_COPY) {
                sections.add(result + added_from, at - added_from);
                sections.copy(at, end - at);
                at = added_from = end;
                continue;
            }
        }
        std::size_t end = run_end(result, at, count);
        if (end - at >= SHORTEST_RUN) {
            sections.add(result + added_from, at - added_from);
            sections.run(result[at], end - at);
            at = added_from = end;
            continue;
        }
        ++at;
    }
    sections.add(result + added_from, at - added_from);

    std::string body;
    put_integer(body, count);
    body.push_back(0);  // no section compressed
    put_integer(body, sections.data.size());
    put_integer(body, sections.instructions.size());
    put_integer(body, sections.addresses.size());
    std::uint32_t adler = adler32_of(result, count);
    for (int shift = 24; shift >= 0; shift -= 8)
        body.push_back(static_cast<char>(adler >> shift & 0xFF));
    std::string window;
    const unsigned char source_and_adler = 1 | 4;
    const unsigned char adler_alone = 4;
    window.push_back(static_cast<char>(segment_length > 0 ? source_and_adler : adler_alone));
    if (segment_length > 0) {
        put_integer(window, segment_length);
        put_integer(window, offset);
    }
    put_integer(window, body.size() + sections.data.size() + sections.instructions.size() +
                            sections.addresses.size());
    window += body;
    window += sections.data;
    window += sections.instructions;
    window += sections.addresses;
    return window;
}

} // namespace

bool stream_vcdiff_patch(std::uint64_t source_size, std::uint64_t result_size, const paired_chunk_reader& read,
                         const patch_piece_writer& write, std::string& why)
{
    const char header[] = {'\xD6', '\xC3', '\xC4', '\0', '\0'};
    if (!write(std::string(header, sizeof header)))
        return false;
    std::vector<unsigned char> source(VCDIFF_WINDOW);
    std::vector<unsigned char> result(VCDIFF_WINDOW);
    // An empty result still has a window, of no bytes: xdelta3 decodes a
    // patch of no window to nothing at all, not to an empty file.
    for (std::uint64_t offset = 0; offset < result_size || offset == 0; offset += VCDIFF_WINDOW) {
        auto count = static_cast<std::size_t>(std::min<std::uint64_t>(VCDIFF_WINDOW, result_size - offset));
        if (!read(offset, count, source.data(), result.data(), why))
            return false;
        auto segment_length = static_cast<std::size_t>(
            offset < source_size ? std::min<std::uint64_t>(count, source_size - offset) : 0);
        if (!write(encode_window(offset, source.data(), segment_length, result.data(), count)))
            return false;
    }
    return true;
}
