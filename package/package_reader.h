// Reads a package front to back and checks every invariant of its layout
// on the way, in constant memory: the header, the used slots of the entry
// offset table, the header texts, each entry's texts, data_size,
// block_count and block lengths, and that the file ends with the last entry.
// Nothing is allocated beyond what the file's size can hold, and no read
// goes past its end. The first broken invariant stops the reading and is
// described in a package_damage.
#pragma once

#include "byte_span.h"
#include "package_format.h"
#include "package_source.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct package_damage {
    std::uint64_t offset = 0;  // the byte at which the layout breaks
    long entry = -1;           // the entry concerned, -1 for the header
    std::string what;
    bool read_failed = false;  // a read of the file failed: not damage
    // The file is no package at all (empty, or it does not begin with the
    // signature): what says why, without "not a TRN package".
    bool not_a_package = false;
};

struct package_start {
    package_header header;
    std::uint32_t declared_count = 0;  // slots in the table: (text1_offset - 30) / 4
    std::vector<std::uint32_t> slots;  // the first entry_count slots
    bool reserved_slots_zero = true;   // slots beyond entry_count hold zeros
    std::string text1;
    std::string text2;
};

struct entry_head {
    std::size_t index = 0;
    std::uint32_t offset = 0;  // where its name begins
    std::uint64_t blocks_start = 0;  // where its first block length lies, when it has data
    std::string name;
    std::string text2;
    std::string text3;
    std::uint32_t data_size = 0;
    std::uint32_t block_count = 0;
    std::uint32_t blocks_read = 0;
    std::uint64_t data_read = 0;
};

// The header, the used slots, the reserved slots and the header texts.
bool read_package_start(package_source& source, package_start& start, package_damage& damage);

// Entry index's texts, data_size and block_count, checked against its slot.
bool read_entry_head(package_source& source, const package_start& start, std::size_t index,
                     entry_head& entry, package_damage& damage);

// The entry's next block into buffer (BLOCK_LIMIT bytes of room); length 0
// once every block was read, when the lengths are checked against data_size.
bool read_entry_block(package_source& source, entry_head& entry, unsigned char* buffer,
                      std::size_t& length, package_damage& damage);

// The entry's next blocks read in one piece into buffer (capacity bytes,
// a whole number of blocks with their lengths: BLOCK_STRIDE each), their
// lengths checked: up to room spans of data that point into buffer, and
// the whole of what is left where it fits. count is 0 once every block was
// given (then the lengths are checked against data_size), or where the
// source is a stream, which the caller reads block by block. A read that
// comes short is damage: the file shrank. The spans stay valid until the
// buffer is used again.
constexpr std::size_t BLOCK_STRIDE = 4 + BLOCK_LIMIT;
bool read_entry_blocks_into(package_source& source, entry_head& entry, unsigned char* buffer, std::size_t capacity,
                            byte_span* spans, std::size_t room, std::size_t& count, package_damage& damage);

// Passes over the entry's blocks, checking every length.
bool skip_entry_blocks(package_source& source, entry_head& entry, package_damage& damage);

// Passes over the entry's blocks without reading them: the next entry
// begins where data_size says. The block lengths are then checked where
// the data is read (read_entry_data_at).
void jump_over_entry_blocks(package_source& source, entry_head& entry);

enum class data_read { done, damaged, failed };

// Reads up to count bytes of the entry's data from offset on into bytes:
// the block of any offset is known at once, since every block but the last
// holds BLOCK_LIMIT bytes, and the length of each block read is checked.
// done counts the bytes read, fewer only at the end of the data. damaged
// and failed say why, where and in which entry in damage, as a reading
// from the start would.
data_read read_entry_data_at(const package_io& io, const entry_head& entry, std::uint64_t offset, void* bytes,
                             std::size_t count, std::size_t& done, package_damage& damage);

// True when the last entry ended at the end of the file, and the file is
// still as long as when it was opened.
bool check_package_end(package_source& source, package_damage& damage);

// True when the file is still as long as when it was opened, so what was
// read from the mapping was there; checked only when the mapping was read.
bool check_package_size(package_source& source, package_damage& damage);

// "byte 1234, entry 5: what", or "byte 1234, header: what".
std::string describe_damage(const package_damage& damage);
