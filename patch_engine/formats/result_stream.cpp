#include "result_stream.h"

#include <algorithm>
#include <cstring>

// Nothing is reserved: a window of a few bytes costs a few bytes, and the
// piece grows to PIECE only for a result that long.
result_stream::result_stream(const delta_io& io, std::uint64_t start) : io_(io), start_(start) {}

bool result_stream::flush()
{
    if (held_.empty())
        return true;
    if (observe)
        observe(held_.data(), held_.size());
    if (!io_.append_result(held_.data(), held_.size()))
        return false;
    flushed_ += held_.size();
    held_.clear();
    return true;
}

bool result_stream::put(const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        if (held_.size() == PIECE && !flush())
            return false;
        std::size_t piece = std::min(count, PIECE - held_.size());
        held_.insert(held_.end(), bytes, bytes + piece);
        bytes += piece;
        count -= piece;
    }
    return true;
}

bool result_stream::fill(unsigned char byte, std::uint64_t count)
{
    while (count > 0) {
        if (held_.size() == PIECE && !flush())
            return false;
        auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, PIECE - held_.size()));
        held_.insert(held_.end(), piece, byte);
        count -= piece;
    }
    return true;
}

bool result_stream::read_made(std::uint64_t from, std::size_t count, unsigned char* bytes)
{
    if (from < flushed_) {
        auto out = static_cast<std::size_t>(std::min<std::uint64_t>(count, flushed_ - from));
        if (!io_.read_result(start_ + from, out, bytes))
            return false;
        from += out;
        bytes += out;
        count -= out;
    }
    if (count > 0)
        std::memcpy(bytes, held_.data() + (from - flushed_), count);
    return true;
}

bool result_stream::copy(std::uint64_t from, std::uint64_t count)
{
    // The copy begins period bytes back: what it makes repeats every
    // period bytes, so once it made some, it can copy those whole, and the
    // pieces grow as they go.
    const std::uint64_t begun = made();
    const std::uint64_t period = begun - from;
    for (std::uint64_t done = 0; done < count;) {
        std::uint64_t source;
        std::uint64_t most;
        if (done < period) {
            source = from + done;
            most = period - done;
        } else {
            std::uint64_t whole = done / period * period;
            source = begun + done - whole;
            most = whole;
        }
        auto piece = static_cast<std::size_t>(std::min<std::uint64_t>({count - done, most, PIECE}));
        scratch_.resize(piece);
        if (!read_made(source, piece, scratch_.data()) || !put(scratch_.data(), piece))
            return false;
        done += piece;
    }
    return true;
}
