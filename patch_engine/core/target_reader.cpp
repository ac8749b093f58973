#include "target_reader.h"

#include "large_file.h"

#include <algorithm>
#include <cstring>

bool open_target_reader(const std::string& path, file_access access, target_reader& reader)
{
    reader = target_reader();
    if (path.empty())
        return false;
    regular_file opened = open_regular_file(path, access, path_lookup::dos);
    if (opened.stream == nullptr)
        return false;
    std::setvbuf(opened.stream, nullptr, _IONBF, 0);  // reads are positioned, and the window buffers
    reader.file = opened.stream;
    reader.size = opened.size;
    reader.identity = opened.identity;
    return true;
}

void close_target_reader(target_reader& reader)
{
    if (reader.file != nullptr)
        std::fclose(reader.file);  // read only: nothing is lost when this fails
    reader.file = nullptr;
}

std::size_t read_target_at(target_reader& reader, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    if (reader.file == nullptr || offset >= reader.size)
        return 0;
    return read_at(reader.file, offset, bytes, count);
}

std::size_t read_target_in_order(target_reader& reader, std::uint64_t offset, unsigned char* bytes,
                                 std::size_t count)
{
    if (count == 0)
        return 0;  // a VER line without bytes: nothing read, and no window made for it
    if (count > TARGET_READER_WINDOW)
        return read_target_at(reader, offset, bytes, count);
    if (offset < reader.window_start || offset + count > reader.window_start + reader.window_length) {
        if (!reader.window)
            reader.window.reset(new unsigned char[TARGET_READER_WINDOW]);
        reader.window_start = offset;
        reader.window_length = read_target_at(reader, offset, reader.window.get(), TARGET_READER_WINDOW);
    }
    std::uint64_t end = reader.window_start + reader.window_length;
    std::size_t got = offset >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(count, end - offset));
    std::memcpy(bytes, reader.window.get() + (offset - reader.window_start), got);
    return got;
}

bool file_holds(target_reader& reader, const byte_overlay& overlay)
{
    unsigned char found[4096];
    for (const auto& [offset, bytes] : overlay) {
        for (std::size_t done = 0; done < bytes.size();) {
            std::size_t count = std::min(bytes.size() - done, sizeof found);
            if (read_target_in_order(reader, offset + done, found, count) != count ||
                std::memcmp(found, bytes.data() + done, count) != 0)
                return false;
            done += count;
        }
    }
    return true;
}
