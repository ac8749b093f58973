// xdelta3's LZMA secondary compression: each compressed section of a
// VCDIFF window is a piece of one xz stream per kind of section (data,
// instructions, addresses), begun in the first window that compresses that
// kind and continued in later ones, each piece ending at a flush. Read
// through liblzma where the build has it; elsewhere (the Windows and web
// builds) every LZMA section is refused by name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Whether this build reads LZMA sections.
bool xz_sections_are_read();

// The version of the liblzma that reads them ("5.4.1"), or null.
const char* lzma_version();

// The three streams of one patch.
class xz_sections {
public:
    xz_sections();
    ~xz_sections();
    xz_sections(const xz_sections&) = delete;
    xz_sections& operator=(const xz_sections&) = delete;

    // The next piece of kind's stream (0 data, 1 instructions, 2 addresses)
    // decoded into exactly decoded_size bytes; false, with why, where the
    // piece does not decode to that many or this build reads no LZMA.
    // decoded grows only as bytes come out.
    bool decode(int kind, const unsigned char* piece, std::size_t count, std::size_t decoded_size,
                std::vector<unsigned char>& decoded, std::string& why);

private:
    struct streams;
    std::unique_ptr<streams> state_;
};
