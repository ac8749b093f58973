// The result a decoder makes, on its way out through delta_io's
// append_result in pieces of bounded size, so that a patch of a few bytes
// that declares gigabytes (one long run, a copy that runs on into itself)
// costs a piece of memory, not the result. Bytes made before can be copied
// again, from the piece still held or, once they left it, read back through
// read_result; a copy may run on into what it writes itself, byte by byte
// as the formats say.
#pragma once

#include "delta_io.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class result_stream {
public:
    // start: the bytes appended before this stream's first.
    result_stream(const delta_io& io, std::uint64_t start);

    // Each false where append_result or read_result said false.
    bool put(const unsigned char* bytes, std::size_t count);
    bool fill(unsigned char byte, std::uint64_t count);
    // count bytes, the first from position from of this stream (from < made()).
    bool copy(std::uint64_t from, std::uint64_t count);
    // Every byte held goes out.
    bool flush();

    std::uint64_t made() const { return flushed_ + held_.size(); }

    // Sees every byte as it goes out, in order (a window's Adler-32, a
    // result's CRC-32).
    std::function<void(const unsigned char* bytes, std::size_t count)> observe;

    static constexpr std::size_t PIECE = 1024 * 1024;

private:
    bool read_made(std::uint64_t from, std::size_t count, unsigned char* bytes);

    const delta_io& io_;
    std::uint64_t start_;
    std::uint64_t flushed_ = 0;  // of this stream's bytes, those appended
    std::vector<unsigned char> held_;
    std::vector<unsigned char> scratch_;
};
