// The write side of the package layout: where the header texts go, how an
// entry's record is framed (three texts, data_size, block_count, blocks of
// at most BLOCK_LIMIT bytes each after its length), and the header and
// offset table written last, once the offsets are known. Every package is
// written through these, over a package_stream that checks the 4 GiB limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "input_file.h"
#include "package_format.h"
#include "package_stream.h"

// The copy buffer holds this many blocks, about 1 MiB, so large inputs move
// in one read and one vectored write a megabyte.
constexpr std::size_t COPY_BUFFER_SIZE = 128 * BLOCK_LIMIT;

// Bytes an entry's record takes: its three texts with their zero bytes, and
// its data part.
std::uint64_t entry_record_size(std::string_view name, std::string_view text2, std::string_view text3,
                                std::uint64_t data_size);

// Bytes before the first entry: the header, declared slots and header texts.
std::uint64_t package_prefix_size(std::uint16_t declared, std::string_view text1, std::string_view text2);

// Why a package cannot hold this text ("holds a zero byte", say), or null.
const char* text_problem(std::string_view text);

// Moves to where header text 1 begins, after the header and the declared
// slots, and sets the count in header; the two header texts come next
// (write_text gives their offsets), then the entries.
void start_data_area(package_stream& package, std::uint16_t declared, package_header& header);

// Writes an entry's three texts; returns the offset of its name, the value
// of its slot.
std::uint32_t write_entry_texts(package_stream& package, std::string_view name, std::string_view text2,
                                std::string_view text3);

// Writes data_size, and for a non-empty entry block_count and the blocks,
// copying length bytes of input through buffer (COPY_BUFFER_SIZE bytes).
// Should the input end early or a read fail, the rest is stored as zero
// bytes, so every length written stays true. Returns false when that happened.
bool write_entry_data(package_stream& package, input_file& input, std::uint64_t length,
                      unsigned char* buffer);

// The same, for data in memory.
void write_entry_bytes(package_stream& package, const unsigned char* data, std::uint64_t size);

// Writes the header and the slots of table at the start of the package.
void write_header_and_table(package_stream& package, const package_header& header,
                            const std::vector<std::uint32_t>& table);
