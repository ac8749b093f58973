// VCDIFF patches, as xdelta3 writes them: a header, then windows, each of
// which makes a run of the result from a segment of the original (or of
// the result made so far) and three sections (the bytes added, the
// instructions of the default code table, the addresses through the
// address cache), with xdelta3's Adler-32 of the window it makes. xdelta3's
// LZMA secondary compression is read where the build reads it; DJW and FGK,
// which no published description covers, are refused by name.
#pragma once

#include "delta_io.h"

#include <cstdint>
#include <string>

bool is_vcdiff_patch(const std::string& head);

// The result of io's original by io's patch, appended window by window in
// memory bounded by the largest window; why says what was refused.
delta_outcome read_vcdiff_patch(const delta_io& io, std::string& why);

// The window the writer makes: the result is read, compared with the
// original at the same offsets and encoded this many bytes at a time.
constexpr std::size_t VCDIFF_WINDOW = 1024 * 1024;

// A VCDIFF patch (no secondary compression, the Adler-32 of every window)
// from the original's source_size bytes to the result's result_size, read
// through read and written through write as each window is made; false,
// with why, where a read fails.
bool stream_vcdiff_patch(std::uint64_t source_size, std::uint64_t result_size, const paired_chunk_reader& read,
                         const patch_piece_writer& write, std::string& why);
