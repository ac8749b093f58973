// What a file holds of the bytes a script writes or expects, however the
// file is read: a file on disk, a stack's copy, or a view's pieces.
#pragma once

#include "byte_overlay.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Reads up to count bytes at offset into bytes, got saying how many (fewer
// only at the end); false where the read fails.
using held_reader = std::function<bool(std::uint64_t offset, unsigned char* bytes, std::size_t count, std::size_t& got)>;

// What the VER rule says of a file holding the bytes of expected, read in
// order: "" where it holds them all, else the report of the first run that
// differs, in patch's words; false where a read fails.
bool verify_held_bytes(const byte_overlay& expected, const held_reader& read, std::string& report);

// Whether the file holds every byte of bytes (and there is one).
bool holds_every_byte(const byte_overlay& bytes, const held_reader& read);

// The bytes several writers wrote into one file, writer by writer.
using writer_writes = std::vector<std::pair<std::size_t, byte_overlay>>;

// The first byte of final that an earlier writer wrote otherwise: that
// writer and the offset; false where there is none.
bool find_write_otherwise(const writer_writes& earlier, const byte_overlay& final, std::size_t& writer,
                          std::uint64_t& offset);
