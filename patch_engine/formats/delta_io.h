// What the delta codecs (BPS, VCDIFF, BSDIFF40) read and write through, so
// that neither the files nor the patch are ever held whole: the import
// reads the patch and the original at offsets and appends the result to a
// temporary file; the fuzzer does the same in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// A patch reader's ends, each false where the file behind it failed (the
// caller keeps why; the decoder only stops).
struct delta_io {
    std::uint64_t patch_size = 0;
    // Up to count bytes of the patch at offset; how many were read.
    std::function<std::size_t(std::uint64_t offset, std::size_t count, unsigned char* bytes)> read_patch;
    std::uint64_t source_size = 0;
    // count bytes of the original at offset, inside it.
    std::function<bool(std::uint64_t offset, std::size_t count, unsigned char* bytes)> read_source;
    // count bytes of the result at offset, inside what was appended.
    std::function<bool(std::uint64_t offset, std::size_t count, unsigned char* bytes)> read_result;
    std::function<bool(const unsigned char* bytes, std::size_t count)> append_result;
    // The longest result taken: a window or a header that declares more
    // is refused before anything of it is made.
    std::uint64_t largest_result = 0;
};

// How a decode ended. failed_io: a reader or append_result said false, and
// its caller knows why; refused: the patch is damaged, made for another
// original or needs what this build does not read, and why says which.
enum class delta_outcome { done, refused, failed_io };

// Where the streamed writers take their bytes: count bytes of the original
// (zeros past its end) into source and of the result into result, both at
// offset; false, with why, where they cannot be read.
using paired_chunk_reader = std::function<bool(std::uint64_t offset, std::size_t count, unsigned char* source,
                                               unsigned char* result, std::string& why)>;

// Takes a writer's patch in pieces and says whether they were written.
using patch_piece_writer = std::function<bool(const std::string& piece)>;
