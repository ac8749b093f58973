// What a VER line says of the bytes a target holds, and the words a failed
// one is reported in: the one rule the byte patcher and every dry run share.
#pragma once

#include "command_parser.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The VER line's verdict on the bytes found at offset: held is how many of
// the count bytes the target holds there (fewer where it ends before).
// Empty where every byte matches; else "Mismatch at offset 0000002a:
// expected 41, was 42." for the first byte that differs, or "File too
// short." where the target ends first.
std::string ver_verdict(std::uint64_t offset, const unsigned char* expected, const unsigned char* found,
                        std::size_t count, std::size_t held);

// "Negative offset -10.": a VER or CHA line whose offset lies before the
// start of the file, which is never read or written.
std::string negative_offset_report(const patch_command& command);
