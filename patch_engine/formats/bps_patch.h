// BPS patches: the original's and the result's sizes, actions that build
// the result from the original, from the patch and from the result so far,
// and the CRC-32 of the original, of the result and of the patch itself.
#pragma once

#include "delta_io.h"

#include <cstdint>
#include <string>

struct bps_header {
    std::uint64_t source_size = 0;
    std::uint64_t result_size = 0;
    std::size_t actions_start = 0;  // after the metadata
    std::size_t actions_end = 0;    // the three CRC-32 values follow
    std::uint32_t source_crc = 0;
    std::uint32_t result_crc = 0;
    std::uint32_t patch_crc = 0;
};

// The largest result taken.
constexpr std::uint64_t BPS_LARGEST_RESULT = 1024ull * 1024 * 1024;

bool is_bps_patch(const std::string& bytes);

// The sizes, where the actions lie, and the three CRC-32 values; false,
// with why, when the patch breaks the layout or its own CRC-32.
bool read_bps_header(const std::string& patch, bps_header& header, std::string& error);

// Builds the result of the original (source) by the actions and sends it
// out through io's append_result a piece at a time, reading what it copies
// from the result back through io's read_result, so that a copy that runs
// on into itself for a gigabyte costs a piece of memory; result_crc is the
// CRC-32 of what was made. refused, with why, when an action reads or
// writes out of bounds; failed_io when io said false.
delta_outcome stream_bps_actions(const std::string& patch, const bps_header& header, const std::string& source,
                                 const delta_io& io, std::uint32_t& result_crc, std::string& why);

// The same into a string, for callers that hold the result whole.
bool apply_bps_actions(const std::string& patch, const bps_header& header, const std::string& source,
                       std::string& result, std::string& error);

// A linear patch from source to result: the original's bytes read where
// they stay, the result's written where they change or grow.
std::string write_bps_patch(const std::string& source, const std::string& result);

// The read of a chunk, the most a run of new bytes waits in memory for its
// length to be known: the writer holds about these two and a run, whatever
// the files' sizes.
constexpr std::size_t BPS_STREAM_CHUNK = 1024 * 1024;
constexpr std::size_t BPS_LARGEST_NEW_RUN = 16 * 1024 * 1024;

// The CRC-32 of the original's source_size bytes and of the result's
// result_size, read through read in one pass.
bool bps_crcs(std::uint64_t source_size, std::uint64_t result_size, const paired_chunk_reader& read,
              std::uint32_t& source_crc, std::uint32_t& result_crc, std::string& why);

// write_bps_patch's patch, its bytes written to out as they are made, in
// memory bounded by BPS_STREAM_CHUNK and BPS_LARGEST_NEW_RUN (a longer run
// of new bytes is cut into runs of that size, which build the same
// result); the CRC-32 values of the original and the result, known from
// bps_crcs, are checked again as the bytes go by. write takes the patch's
// bytes in pieces and says whether they were written. False, with why,
// where a read or a write fails or the files changed since.
bool stream_bps_patch(std::uint64_t source_size, std::uint64_t result_size, std::uint32_t source_crc,
                      std::uint32_t result_crc, const paired_chunk_reader& read, const patch_piece_writer& write,
                      std::string& why);
