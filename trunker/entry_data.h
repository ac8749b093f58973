// The data part of an entry record: data_size, block_count and the blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input_file.h"
#include "package_format.h"
#include "package_stream.h"

// The copy buffer holds this many blocks, about 1 MiB, so large inputs move
// in one read and one vectored write a megabyte.
constexpr std::size_t COPY_BUFFER_SIZE = 128 * BLOCK_LIMIT;

// Writes data_size, and for a non-empty entry block_count and the blocks,
// copying length bytes of input through buffer (COPY_BUFFER_SIZE bytes).
// Should the input end early or a read fail, the rest is stored as zero
// bytes, so every length written stays true. Returns false when that happened.
bool write_entry_data(package_stream& package, input_file& input, std::uint64_t length,
                      unsigned char* buffer);
