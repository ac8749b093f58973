// Byte layout of a TRN package file, for the programs that write and read
// it. All integers are little-endian and written and read byte by byte, so
// the file is the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>

// Largest number of data bytes in one data_block: 8 bytes less than 8 KiB.
constexpr std::uint32_t BLOCK_LIMIT = 8184;

constexpr std::size_t PACKAGE_HEADER_SIZE = 30;
constexpr std::size_t OFFSET_SLOT_SIZE = 4;
// The declared count is a 16-bit number, and so is entry_count.
constexpr std::uint32_t DECLARED_COUNT_LIMIT = 0xFFFF;

// Every offset and data_size is 32 bits, so no byte of a package may lie at
// or beyond 4 GiB: a package is at most 4 GiB - 1 bytes long.
constexpr std::uint64_t PACKAGE_SIZE_LIMIT = 0xFFFFFFFFu;

// Texts longer than this are refused by readers, so memory stays bounded
// whatever a file holds, and so writers never store one.
constexpr std::size_t TEXT_LENGTH_LIMIT = 1024 * 1024;

struct package_header {
    std::uint16_t entry_count = 0;
    std::uint32_t text1_offset = 0;
    std::uint32_t text2_offset = 0;
};

void put_le16(unsigned char* out, std::uint16_t value);
void put_le32(unsigned char* out, std::uint32_t value);
std::uint16_t get_le16(const unsigned char* in);
std::uint32_t get_le32(const unsigned char* in);

// Fills out[0..PACKAGE_HEADER_SIZE) with the header: signature, tag, their
// values of 1, entry_count and the two text offsets.
void encode_package_header(const package_header& header, unsigned char* out);

// The signature that every package begins with: 8 bytes.
constexpr std::size_t PACKAGE_SIGNATURE_SIZE = 8;
bool begins_with_signature(const unsigned char* bytes, std::size_t length);

// Whether the length bytes, fewer than a header, are the start of a
// package's (a package cut short), or of anything else.
bool begins_as_signature(const unsigned char* bytes, std::size_t length);

// Reads the header from in[0..PACKAGE_HEADER_SIZE). Returns why the bytes
// are not a package header (signature, tag or their values), or nullptr.
const char* decode_package_header(const unsigned char* in, package_header& header);

// Offset of header text 1: the room of the header and of the D table slots.
std::uint64_t data_area_offset(std::uint16_t declared_count);

// Number of data blocks for data_size bytes: data_size / BLOCK_LIMIT rounded up.
std::uint64_t block_count_for(std::uint64_t data_size);

// Bytes that an entry's data_size, block_count and blocks take in the file.
std::uint64_t entry_data_record_size(std::uint64_t data_size);
