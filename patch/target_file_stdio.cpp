// Targets through stdio streams, for any platform. The stream is unbuffered:
// every VER and CHA is one seek and one read or write of its own bytes, and a
// failed write shows at once.
#include "target_file.h"

#include "dos_path.h"
#include "large_file.h"
#include "regular_file.h"

bool open_target_file(const std::string& path, target_file& target)
{
    if (path.empty())
        return false;
    // Held for the writes; a file replaced while the lock was waited for is
    // not the path's any more, and the path is opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        target.file = fopen_dos_path(path, "r+b");
        if (target.file == nullptr)
            return false;
        // Checked on the open stream: nothing can take the path's place after it.
        if (!stream_is_regular_file(target.file)) {
            close_target_file(target);
            return false;
        }
        if (lock_for_writing(fileno(target.file))) {
            std::setvbuf(target.file, nullptr, _IONBF, 0);
            return true;
        }
        close_target_file(target);
    }
    return false;
}

bool target_is_open(const target_file& target)
{
    return target.file != nullptr;
}

bool write_target_bytes(target_file& target, std::uint64_t offset, const unsigned char* bytes,
                        std::size_t count)
{
    return seek_absolute(target.file, offset) && std::fwrite(bytes, 1, count, target.file) == count;
}

bool read_target_bytes(target_file& target, std::uint64_t offset, unsigned char* bytes, std::size_t count,
                       std::size_t& got)
{
    got = 0;
    if (!seek_absolute(target.file, offset))
        return false;
    got = std::fread(bytes, 1, count, target.file);
    return got == count || !std::ferror(target.file);
}

bool read_target_bytes_again(target_file&, std::uint64_t, unsigned char*, std::size_t, std::size_t&)
{
    return true;  // every read went to the file itself
}

target_shortening check_target_shortening(target_file&)
{
    return target_shortening::none;
}

bool close_target_file(target_file& target)
{
    bool closed = std::fclose(target.file) == 0;
    target.file = nullptr;
    return closed;
}
