// One bzip2 stream lying between two offsets of a patch, read out in
// pieces (BSDIFF40 holds three). Read through libbz2 where the build has
// it; elsewhere (the Windows and web builds) refused by name.
#pragma once

#include "delta_io.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct bzip2_stream_state;

// Whether this build reads bzip2 streams.
bool bzip2_streams_are_read();

// The version of the libbz2 that reads them ("1.0.8"), or null.
const char* bzip2_version();

class bzip2_stream {
public:
    // The stream in io's patch from start to end.
    bzip2_stream(const delta_io& io, std::uint64_t start, std::uint64_t end);
    ~bzip2_stream();
    bzip2_stream(const bzip2_stream&) = delete;
    bzip2_stream& operator=(const bzip2_stream&) = delete;

    // Exactly count bytes out; false where the stream ends first or is
    // damaged (why says which), or the patch cannot be read (failed_io()).
    bool read(unsigned char* bytes, std::size_t count, std::string& why);
    // Whether the stream ends here, whole (its trailer and the CRC in it
    // read); false, with why, where bytes follow or it is cut short.
    bool ends_here(std::string& why);
    bool failed_io() const;

private:
    std::unique_ptr<bzip2_stream_state> state_;
};
