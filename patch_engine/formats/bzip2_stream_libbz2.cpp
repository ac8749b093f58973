#include "bzip2_stream.h"

#include <bzlib.h>

#include <algorithm>
#include <string>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t PIECE = 64 * 1024;

} // namespace

struct bzip2_stream_state {
    const delta_io& io;
    std::uint64_t next;  // where the next piece of the patch is read
    std::uint64_t end;
    bz_stream stream;
    bool started = false;
    bool ended = false;
    bool failed_io = false;
    std::vector<unsigned char> piece = std::vector<unsigned char>(PIECE);

    bzip2_stream_state(const delta_io& patch, std::uint64_t start, std::uint64_t stop)
        : io(patch), next(start), end(stop)
    {
        std::memset(&stream, 0, sizeof stream);
    }
    ~bzip2_stream_state()
    {
        if (started)
            BZ2_bzDecompressEnd(&stream);
    }
};

bool bzip2_streams_are_read()
{
    return true;
}

const char* bzip2_version()
{
    // "1.0.8, 13-Jul-2019": the number alone.
    static const std::string number = [] {
        std::string full = BZ2_bzlibVersion();
        return full.substr(0, full.find(','));
    }();
    return number.c_str();
}

bzip2_stream::bzip2_stream(const delta_io& io, std::uint64_t start, std::uint64_t end)
    : state_(new bzip2_stream_state(io, start, end))
{
}

bzip2_stream::~bzip2_stream() = default;

bool bzip2_stream::failed_io() const
{
    return state_->failed_io;
}

namespace {

// Up to count bytes out into bytes, fewer only where the stream ends;
// false, with why, where it is damaged or cut short, or the patch cannot
// be read (failed_io).
bool pull(bzip2_stream_state& s, unsigned char* bytes, std::size_t count, std::size_t& made, std::string& why)
{
    made = 0;
    if (!s.started) {
        if (BZ2_bzDecompressInit(&s.stream, 0, 0) != BZ_OK) {
            why = "libbz2 cannot start a decoder";
            return false;
        }
        s.started = true;
    }
    while (made < count && !s.ended) {
        if (s.stream.avail_in == 0 && s.next < s.end) {
            auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, s.end - s.next));
            std::size_t got = s.io.read_patch(s.next, wanted, s.piece.data());
            if (got != wanted) {
                s.failed_io = true;
                return false;
            }
            s.next += got;
            s.stream.next_in = reinterpret_cast<char*>(s.piece.data());
            s.stream.avail_in = static_cast<unsigned>(got);
        }
        // libbz2 counts in unsigned int.
        auto room = static_cast<unsigned>(std::min<std::size_t>(count - made, 1u << 30));
        s.stream.next_out = reinterpret_cast<char*>(bytes + made);
        s.stream.avail_out = room;
        unsigned in_before = s.stream.avail_in;
        int status = BZ2_bzDecompress(&s.stream);
        made += room - s.stream.avail_out;
        if (status == BZ_STREAM_END) {
            s.ended = true;
        } else if (status != BZ_OK) {
            why = status == BZ_DATA_ERROR_MAGIC ? "is not a bzip2 stream" : "is damaged";
            return false;
        } else if (s.stream.avail_out == room && s.stream.avail_in == in_before && s.next >= s.end) {
            why = "is cut short";
            return false;
        }
    }
    return true;
}

} // namespace

bool bzip2_stream::read(unsigned char* bytes, std::size_t count, std::string& why)
{
    std::size_t made = 0;
    if (!pull(*state_, bytes, count, made, why))
        return false;
    if (made < count) {
        why = "ends before the patch says";
        return false;
    }
    return true;
}

bool bzip2_stream::ends_here(std::string& why)
{
    unsigned char spare;
    std::size_t made = 0;
    if (!pull(*state_, &spare, 1, made, why))
        return false;
    if (made != 0) {
        why = "holds more than the patch says";
        return false;
    }
    return true;
}
