// The bytes that a script's CHA lines write into one target, in script
// order, the last write of a byte winning: disjoint runs keyed by offset.
// Memory grows with the bytes changed, never with the target's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

using byte_overlay = std::map<std::uint64_t, std::string>;

void overlay_write(byte_overlay& overlay, std::uint64_t offset, const unsigned char* bytes, std::size_t count);

// The byte the overlay holds at offset; false when it holds none there.
bool overlay_byte(const byte_overlay& overlay, std::uint64_t offset, unsigned char& byte);

// One past the last byte the overlay holds; 0 when it holds none.
std::uint64_t overlay_end(const byte_overlay& overlay);

// Writes every run of from into into, as if from's writes came after.
void overlay_merge(byte_overlay& into, const byte_overlay& from);

// Puts the bytes the overlay holds in [offset, offset + count) over bytes.
void overlay_apply(const byte_overlay& overlay, std::uint64_t offset, std::size_t count, unsigned char* bytes);

// The first offset of [offset, offset + count) that the overlay holds no
// byte at; offset + count when it holds them all.
std::uint64_t first_offset_not_held(const byte_overlay& overlay, std::uint64_t offset, std::size_t count);
