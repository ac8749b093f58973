// Reads a BSDIFF40 patch in pieces: the control triples one at a time, the
// diff and extra blocks a megabyte at a time, the original at the old
// position in the same steps. The three bzip2 streams are read side by
// side, each from its own stretch of the patch.
#include "bsdiff_patch.h"

#include "bzip2_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t HEADER_SIZE = 32;
constexpr std::size_t PIECE = 1024 * 1024;
constexpr std::int64_t FARTHEST_MOVE = std::int64_t{1} << 61;

// The magnitude little-endian, the sign in the top bit of the last byte.
std::int64_t signed_magnitude(const unsigned char* bytes)
{
    std::uint64_t magnitude = 0;
    for (int k = 7; k >= 0; --k)
        magnitude = magnitude << 8 | bytes[k];
    bool negative = (magnitude >> 63) != 0;
    magnitude &= ~(std::uint64_t{1} << 63);
    auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

struct bsdiff_header {
    std::int64_t control_length = 0;
    std::int64_t diff_length = 0;
    std::int64_t new_size = 0;
};

bool read_header(const delta_io& io, bsdiff_header& header, bool& failed_io, std::string& why)
{
    failed_io = false;
    unsigned char bytes[HEADER_SIZE];
    if (io.patch_size < HEADER_SIZE) {
        why = "the BSDIFF40 patch is cut short in its header";
        return false;
    }
    if (io.read_patch(0, HEADER_SIZE, bytes) != HEADER_SIZE) {
        failed_io = true;
        return false;
    }
    if (std::memcmp(bytes, "BSDIFF40", 8) != 0) {
        why = "the BSDIFF40 patch is damaged: it does not begin with BSDIFF40";
        return false;
    }
    header.control_length = signed_magnitude(bytes + 8);
    header.diff_length = signed_magnitude(bytes + 16);
    header.new_size = signed_magnitude(bytes + 24);
    if (header.control_length < 0 || header.diff_length < 0 || header.new_size < 0) {
        why = "the BSDIFF40 patch is damaged: its header holds a negative length";
        return false;
    }
    std::uint64_t blocks = static_cast<std::uint64_t>(header.control_length) +
                           static_cast<std::uint64_t>(header.diff_length);
    if (blocks > io.patch_size - HEADER_SIZE) {
        why = "the BSDIFF40 patch is cut short: its header names blocks of " + std::to_string(blocks) +
              " bytes, and " + std::to_string(io.patch_size - HEADER_SIZE) + " follow it";
        return false;
    }
    return true;
}

class bsdiff_reader {
public:
    bsdiff_reader(const delta_io& io, const bsdiff_header& header)
        : io_(io), header_(header),
          control_(io, HEADER_SIZE, HEADER_SIZE + static_cast<std::uint64_t>(header.control_length)),
          diff_(io, HEADER_SIZE + static_cast<std::uint64_t>(header.control_length),
                HEADER_SIZE + static_cast<std::uint64_t>(header.control_length + header.diff_length)),
          extra_(io, HEADER_SIZE + static_cast<std::uint64_t>(header.control_length + header.diff_length),
                 io.patch_size),
          piece_(PIECE), old_(PIECE)
    {
    }

    delta_outcome read(std::string& why)
    {
        if (run())
            return delta_outcome::done;
        if (failed_io_ || control_.failed_io() || diff_.failed_io() || extra_.failed_io())
            return delta_outcome::failed_io;
        why = why_;
        return delta_outcome::refused;
    }

private:
    bool damaged(const std::string& what)
    {
        why_ = "the BSDIFF40 patch is damaged: " + what;
        return false;
    }

    bool block(bzip2_stream& stream, const char* name, unsigned char* bytes, std::size_t count)
    {
        std::string why;
        if (stream.read(bytes, count, why))
            return true;
        why_ = std::string("the BSDIFF40 patch's ") + name + " block " + why;
        return false;
    }

    // x bytes of the diff block, each added to the original's byte at the
    // old position where there is one.
    bool add_diff(std::uint64_t count)
    {
        while (count > 0) {
            auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, PIECE));
            if (!block(diff_, "diff", piece_.data(), piece))
                return false;
            // The part of [old, old + piece) inside the original.
            std::int64_t begin = std::max<std::int64_t>(old_position_, 0);
            std::int64_t end = std::min<std::int64_t>(old_position_ + static_cast<std::int64_t>(piece),
                                                      static_cast<std::int64_t>(io_.source_size));
            if (begin < end) {
                auto inside = static_cast<std::size_t>(end - begin);
                if (!io_.read_source(static_cast<std::uint64_t>(begin), inside, old_.data())) {
                    failed_io_ = true;
                    return false;
                }
                unsigned char* to = piece_.data() + (begin - old_position_);
                for (std::size_t k = 0; k < inside; ++k)
                    to[k] = static_cast<unsigned char>(to[k] + old_[k]);
            }
            if (!io_.append_result(piece_.data(), piece)) {
                failed_io_ = true;
                return false;
            }
            old_position_ += static_cast<std::int64_t>(piece);
            count -= piece;
        }
        return true;
    }

    bool add_extra(std::uint64_t count)
    {
        while (count > 0) {
            auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, PIECE));
            if (!block(extra_, "extra", piece_.data(), piece))
                return false;
            if (!io_.append_result(piece_.data(), piece)) {
                failed_io_ = true;
                return false;
            }
            count -= piece;
        }
        return true;
    }

    bool run()
    {
        auto new_size = static_cast<std::uint64_t>(header_.new_size);
        std::uint64_t made = 0;
        std::uint64_t triple = 0;
        while (made < new_size) {
            ++triple;
            unsigned char bytes[24];
            if (!block(control_, "control", bytes, sizeof bytes))
                return false;
            std::int64_t x = signed_magnitude(bytes);
            std::int64_t y = signed_magnitude(bytes + 8);
            std::int64_t z = signed_magnitude(bytes + 16);
            std::string which = "control triple " + std::to_string(triple) + " ";
            if (x < 0 || y < 0)
                return damaged(which + "holds a negative length");
            if (static_cast<std::uint64_t>(x) > new_size - made)
                return damaged(which + "makes more than the " + std::to_string(new_size) + " bytes declared");
            if (!add_diff(static_cast<std::uint64_t>(x)))
                return false;
            made += static_cast<std::uint64_t>(x);
            if (static_cast<std::uint64_t>(y) > new_size - made)
                return damaged(which + "makes more than the " + std::to_string(new_size) + " bytes declared");
            if (!add_extra(static_cast<std::uint64_t>(y)))
                return false;
            made += static_cast<std::uint64_t>(y);
            // The old position stays far inside 64 bits: x and y are
            // below the result's limit, and z moves it at most this far.
            if (z > FARTHEST_MOVE || z < -FARTHEST_MOVE || old_position_ + z > FARTHEST_MOVE ||
                old_position_ + z < -FARTHEST_MOVE)
                return damaged(which + "moves the old position past what 62 bits hold");
            old_position_ += z;
        }
        // Each block read to its end: a patch cut short, or one whose
        // blocks hold more than its triples take, is damaged.
        std::string why;
        for (auto* stream : {&control_, &diff_, &extra_})
            if (!stream->ends_here(why)) {
                const char* name = stream == &control_ ? "control" : stream == &diff_ ? "diff" : "extra";
                why_ = std::string("the BSDIFF40 patch's ") + name + " block " + why;
                return false;
            }
        return true;
    }

    const delta_io& io_;
    bsdiff_header header_;
    bzip2_stream control_;
    bzip2_stream diff_;
    bzip2_stream extra_;
    std::vector<unsigned char> piece_;
    std::vector<unsigned char> old_;
    std::int64_t old_position_ = 0;
    bool failed_io_ = false;
    std::string why_;
};

} // namespace

bool is_bsdiff_patch(const std::string& head)
{
    return head.compare(0, 8, "BSDIFF40") == 0;
}

bool read_bsdiff_size(const delta_io& io, std::uint64_t& size, bool& failed_io, std::string& why)
{
    bsdiff_header header;
    if (!read_header(io, header, failed_io, why))
        return false;
    size = static_cast<std::uint64_t>(header.new_size);
    return true;
}

delta_outcome read_bsdiff_patch(const delta_io& io, std::string& why)
{
    bsdiff_header header;
    bool failed_io = false;
    if (!read_header(io, header, failed_io, why))
        return failed_io ? delta_outcome::failed_io : delta_outcome::refused;
    if (static_cast<std::uint64_t>(header.new_size) > io.largest_result) {
        why = "its result of " + std::to_string(header.new_size) + " bytes is longer than the " +
              std::to_string(io.largest_result) + " a patch script reaches";
        return delta_outcome::refused;
    }
    if (!bzip2_streams_are_read()) {
        why = "BSDIFF40 patches are compressed with bzip2, which this build does not read (on Debian, build with libbz2-dev installed)";
        return delta_outcome::refused;
    }
    bsdiff_reader reader(io, header);
    return reader.read(why);
}
