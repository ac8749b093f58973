/*
 * Builds a package in memory as one growing string, whose current size is the offset of whatever
 * is appended next. The header and a zeroed slot table go first, then the two header texts and the
 * entries. Each entry's offset is written back into its slot when the entry begins, and slots
 * beyond the last entry stay zero.
 */
#include "package_bytes.h"

namespace {

void append_le(std::string& out, std::uint32_t value, int width)
{
    for (int k = 0; k < width; ++k)
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

void append_text(std::string& out, const std::string& text)
{
    out += text;
    out += '\0';
}

} // namespace

void put_le32_at(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + static_cast<std::size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

std::string package_bytes(const package_bytes_spec& spec)
{
    const std::uint32_t block = 8184;
    std::string out = "DAVI_GPX";
    append_le(out, 1, 4);
    out += "JEDI";
    append_le(out, 1, 4);
    append_le(out, static_cast<std::uint32_t>(spec.entries.size()), 2);
    // The fixed header takes 8 + 4 + 4 + 4 + 2 + 4 + 4 = 30 bytes, so with 2 slots text 1 starts
    // at 38.
    std::uint32_t text1_offset = 30 + 4 * spec.declared;
    append_le(out, text1_offset, 4);
    append_le(out, text1_offset + static_cast<std::uint32_t>(spec.text1.size()) + 1, 4);
    out += std::string(4 * spec.declared, '\0');
    append_text(out, spec.text1);
    append_text(out, spec.text2);
    for (std::size_t k = 0; k < spec.entries.size(); ++k) {
        const package_entry_bytes& entry = spec.entries[k];
        // With fewer slots declared than entries, this would write over the header texts.
        put_le32_at(out, 30 + 4 * k, static_cast<std::uint32_t>(out.size()));
        append_text(out, entry.name);
        append_text(out, entry.text2);
        append_text(out, entry.text3);
        auto size = static_cast<std::uint32_t>(entry.data.size());
        append_le(out, size, 4);
        // An empty entry ends with its size; no block count follows.
        if (size == 0)
            continue;
        // Rounds up: 10000 bytes make 2 blocks, of 8184 and 1816.
        append_le(out, (size + block - 1) / block, 4);
        for (std::uint32_t at = 0; at < size; at += block) {
            std::uint32_t length = size - at < block ? size - at : block;
            append_le(out, length, 4);
            out += entry.data.substr(at, length);
        }
    }
    return out;
}
