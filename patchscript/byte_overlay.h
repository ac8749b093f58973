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
