/*
 * Moves whole buffers through system calls that may stop short. Each function loops, advancing by
 * what the last call reported, retrying on EINTR and giving up on other errors. The plain forms
 * use and move the descriptor's own offset; the _at forms compute the offset of each call and
 * leave the shared one alone.
 */
#include "descriptor_io.h"

#include <cerrno>
#include <climits>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

bool write_all(int descriptor, const void* bytes, std::size_t count)
{
    auto from = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t written = write(descriptor, from, count);
        if (written < 0 && errno == EINTR)
            continue;
        // With bytes still to write, a result of 0 counts as failure too, since retrying without
        // progress might never end.
        if (written <= 0)
            return false;
        from += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool write_all_spans(int descriptor, const byte_span* spans, std::size_t count)
{
    // The system refuses a writev of more vectors than its limit, so longer lists go out in
    // several rounds.
    constexpr std::size_t vectors_at_once = 1024;  // IOV_MAX of Linux and macOS
    iovec vectors[vectors_at_once];
    std::size_t next = 0;
    std::size_t offset = 0;  // bytes of spans[next] already written
    while (next < count) {
        std::size_t used = 0;
        for (std::size_t k = next; k < count && used < vectors_at_once; ++k, ++used) {
            // Only the first span of a round can be partly written; the others start at their
            // first byte.
            std::size_t skip = k == next ? offset : 0;
            vectors[used] = {const_cast<unsigned char*>(spans[k].bytes + skip), spans[k].length - skip};
        }
        ssize_t written = writev(descriptor, vectors, static_cast<int>(used));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        auto left = static_cast<std::size_t>(written);
        // Passes the spans written in full. For lengths 100 and 50 with 120 written, the first
        // takes 100, leaving 20, so the next round starts at byte 20 of the second span.
        while (next < count && left >= spans[next].length - offset) {
            left -= spans[next].length - offset;
            offset = 0;
            ++next;
        }
        // Added, not assigned: if a later round again ends inside the same span, the bytes of
        // earlier rounds still count.
        offset += left;
    }
    return true;
}

bool write_all_at(int descriptor, std::uint64_t position, const void* bytes, std::size_t count)
{
    auto from = static_cast<const char*>(bytes);
    for (std::size_t done = 0; done < count;) {
        ssize_t written = pwrite(descriptor, from + done, count - done, static_cast<off_t>(position + done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool read_all(int descriptor, void* bytes, std::size_t count, std::size_t& got)
{
    auto to = static_cast<char*>(bytes);
    got = 0;
    while (got < count) {
        ssize_t read_now = read(descriptor, to + got, count - got);
        if (read_now < 0 && errno == EINTR)
            continue;
        if (read_now < 0)
            return false;
        // The end of the file is a success with got below count, so callers must compare the two.
        if (read_now == 0)
            break;
        got += static_cast<std::size_t>(read_now);
    }
    return true;
}

bool read_all_at(int descriptor, std::uint64_t position, void* bytes, std::size_t count, std::size_t& got)
{
    auto to = static_cast<char*>(bytes);
    // got is not reset, and position belongs to the first byte of the buffer, not to the next one
    // read. With position 4096 and got 100, reading resumes at 4196 into bytes + 100.
    while (got < count) {
        ssize_t read_now = pread(descriptor, to + got, count - got, static_cast<off_t>(position + got));
        if (read_now < 0 && errno == EINTR)
            continue;
        if (read_now < 0)
            return false;
        if (read_now == 0)
            break;
        got += static_cast<std::size_t>(read_now);
    }
    return true;
}
