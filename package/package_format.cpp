/*
 * Converts the package header and its little-endian numbers to bytes and back, and works out
 * offsets and sizes from counts alone. Encoding and decoding share the same constants and fixed
 * positions, so a field moved in one has to move in the other. Nothing here reads a file or keeps
 * state.
 */
#include "package_format.h"

#include <cstring>

namespace {

// Bare characters with no closing zero, because sizeof is the length copied and compared.
const char signature[8] = {'D', 'A', 'V', 'I', '_', 'G', 'P', 'X'};
const char tag[4] = {'J', 'E', 'D', 'I'};
constexpr std::uint32_t signature_value = 1;
constexpr std::uint32_t tag_value = 1;

} // namespace

void put_le16(unsigned char* out, std::uint16_t value)
{
    out[0] = static_cast<unsigned char>(value & 0xFF);
    out[1] = static_cast<unsigned char>(value >> 8);
}

void put_le32(unsigned char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

std::uint16_t get_le16(const unsigned char* in)
{
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

std::uint32_t get_le32(const unsigned char* in)
{
    std::uint32_t value = 0;
    // Goes from the highest byte down, so in[0] ends up lowest: 78 56 34 12 gives 0x12345678.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

void encode_package_header(const package_header& header, unsigned char* out)
{
    std::memcpy(out, signature, sizeof signature);
    put_le32(out + 8, signature_value);
    std::memcpy(out + 12, tag, sizeof tag);
    put_le32(out + 16, tag_value);
    put_le16(out + 20, header.entry_count);
    put_le32(out + 22, header.text1_offset);
    put_le32(out + 26, header.text2_offset);
}

bool begins_with_signature(const unsigned char* bytes, std::size_t length)
{
    return length >= sizeof signature && std::memcmp(bytes, signature, sizeof signature) == 0;
}

bool begins_as_signature(const unsigned char* bytes, std::size_t length)
{
    // With length 0 nothing is compared and the answer is true, so callers rule out an empty file
    // themselves.
    std::size_t compared = length < sizeof signature ? length : sizeof signature;
    return std::memcmp(bytes, signature, compared) == 0;
}

const char* decode_package_header(const unsigned char* in, package_header& header)
{
    if (std::memcmp(in, signature, sizeof signature) != 0)
        return "not a TRN package: it does not begin with the signature DAVI_GPX";
    if (get_le32(in + 8) != signature_value)
        return "signature value is not 1";
    if (std::memcmp(in + 12, tag, sizeof tag) != 0)
        return "tag is not JEDI";
    if (get_le32(in + 16) != tag_value)
        return "tag value is not 1";
    // Filled only after the four checks, so a refused header leaves the caller's struct untouched.
    header.entry_count = get_le16(in + 20);
    header.text1_offset = get_le32(in + 22);
    header.text2_offset = get_le32(in + 26);
    return nullptr;
}

std::uint64_t data_area_offset(std::uint16_t declared_count)
{
    // Three slots give 30 + 4 * 3 = 42.
    return PACKAGE_HEADER_SIZE + OFFSET_SLOT_SIZE * std::uint64_t{declared_count};
}

std::uint64_t block_count_for(std::uint64_t data_size)
{
    // 8184 bytes give 1 block, 8185 give 2, and 0 gives 0.
    return (data_size + BLOCK_LIMIT - 1) / BLOCK_LIMIT;
}

std::uint64_t entry_data_record_size(std::uint64_t data_size)
{
    // An empty entry stores its data_size and nothing more, not even a block_count.
    if (data_size == 0)
        return 4;
    // For 10000 bytes in two blocks: 4 + 4 + 8 + 10000 = 10016.
    return 4 + 4 + 4 * block_count_for(data_size) + data_size;
}
