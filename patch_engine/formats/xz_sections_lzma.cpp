#include "xz_sections.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>

namespace {

// xdelta3's streams decode in under 16 MiB at every level it has; a stream
// whose dictionary would need more than this (xz's presets up to 7) is
// refused rather than given the memory its header asks for.
constexpr std::uint64_t LARGEST_DECODER_MEMORY = 32ull * 1024 * 1024;

// Decoded bytes are made room for in steps of this, so a piece that
// declares more than it holds never has the memory it declares.
constexpr std::size_t GROWTH_STEP = 1024 * 1024;

} // namespace

struct xz_sections::streams {
    lzma_stream kinds[3] = {LZMA_STREAM_INIT, LZMA_STREAM_INIT, LZMA_STREAM_INIT};
    bool started[3] = {false, false, false};
    bool ended[3] = {false, false, false};
    ~streams()
    {
        for (int kind = 0; kind < 3; ++kind)
            if (started[kind])
                lzma_end(&kinds[kind]);
    }
};

bool xz_sections_are_read()
{
    return true;
}

const char* lzma_version()
{
    return lzma_version_string();
}

xz_sections::xz_sections() : state_(new streams) {}

xz_sections::~xz_sections() = default;

bool xz_sections::decode(int kind, const unsigned char* piece, std::size_t count, std::size_t decoded_size,
                         std::vector<unsigned char>& decoded, std::string& why)
{
    lzma_stream& stream = state_->kinds[kind];
    if (!state_->started[kind]) {
        if (lzma_stream_decoder(&stream, LARGEST_DECODER_MEMORY, 0) != LZMA_OK) {
            why = "liblzma cannot start a decoder";
            return false;
        }
        state_->started[kind] = true;
    }
    if (state_->ended[kind]) {
        why = "its LZMA stream goes on past its end";
        return false;
    }
    decoded.clear();
    unsigned char spare;  // where a byte past the declared size would go
    stream.next_in = piece;
    stream.avail_in = count;
    for (;;) {
        if (decoded.size() == decoded_size && stream.avail_in == 0)
            return true;
        std::size_t made = decoded.size();
        std::size_t room = std::min(decoded_size - made, GROWTH_STEP);
        if (room == 0) {
            // All that was declared is out, and bytes of the piece are
            // left: they may only close the stream's block, never add.
            stream.next_out = &spare;
            stream.avail_out = 1;
        } else {
            decoded.resize(made + room);
            stream.next_out = decoded.data() + made;
            stream.avail_out = room;
        }
        std::size_t in_before = stream.avail_in;
        lzma_ret status = lzma_code(&stream, LZMA_RUN);
        if (room == 0) {
            if (stream.avail_out == 0) {
                why = "its LZMA section holds more than the " + std::to_string(decoded_size) + " bytes it declares";
                return false;
            }
        } else {
            decoded.resize(made + room - stream.avail_out);
        }
        if (status == LZMA_STREAM_END) {
            state_->ended[kind] = true;
            if (decoded.size() == decoded_size && stream.avail_in == 0)
                return true;
            why = "its LZMA stream ends before the section does";
            return false;
        }
        if (status == LZMA_MEMLIMIT_ERROR) {
            why = "its LZMA stream needs more than 32 MiB to decode";
            return false;
        }
        if (status != LZMA_OK) {
            why = status == LZMA_FORMAT_ERROR ? "its LZMA section is not an xz stream"
                  : status == LZMA_OPTIONS_ERROR ? "its LZMA stream uses options liblzma does not read"
                                                  : "its LZMA section is damaged";
            return false;
        }
        bool progressed = stream.avail_in != in_before || decoded.size() != made;
        if (!progressed) {
            why = "its LZMA section decodes to " + std::to_string(decoded.size()) + " bytes, not the " +
                  std::to_string(decoded_size) + " it declares";
            return false;
        }
    }
}
