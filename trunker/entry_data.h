// The data part of an entry record: data_size, block_count and the blocks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "package_stream.h"

// Writes data_size, and for a non-empty entry block_count and the blocks,
// copying length bytes of input through buffer (BLOCK_LIMIT bytes). Should
// the input end early or a read fail, the rest is stored as zero bytes, so
// every length written stays true. Returns false when that happened.
bool write_entry_data(package_stream& package, std::FILE* input, std::uint64_t length,
                      unsigned char* buffer);
