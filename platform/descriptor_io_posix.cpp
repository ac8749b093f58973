#include "descriptor_io.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

bool write_all(int descriptor, const void* bytes, std::size_t count)
{
    auto from = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t written = write(descriptor, from, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        from += written;
        count -= static_cast<std::size_t>(written);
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
        if (read_now == 0)
            break;
        got += static_cast<std::size_t>(read_now);
    }
    return true;
}

bool read_all_at(int descriptor, std::uint64_t position, void* bytes, std::size_t count, std::size_t& got)
{
    auto to = static_cast<char*>(bytes);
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
