#include "package_source.h"

#include "guarded_copy.h"
#include "large_file.h"
#include "process_setup.h"
#include "regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The mapping holds this much of the file, moved on in steps of half of it,
// so any read up to a megabyte long fits in it.
constexpr std::size_t mapping_size = 2 * 1024 * 1024;
constexpr std::uint64_t mapping_step = mapping_size / 2;
static_assert(mapping_step % MAPPING_ALIGNMENT == 0, "mappings begin on allowed offsets");

void drop_mapping(package_source& source)
{
    unmap_for_reading(source.mapping, source.mapped_length);
    source.mapping = nullptr;
    source.mapped_length = 0;
}

} // namespace

// A read of the mapping faulted (the file was shortened): what is left is
// read without one.
void stop_mapping(package_source& source)
{
    drop_mapping(source);
    source.can_map = false;
}

// The count bytes from the current position on, in the mapping of the file,
// which is moved along when needed; null when there is none.
const unsigned char* mapped_bytes(package_source& source, std::size_t count)
{
    if (!source.can_map)
        return nullptr;
    if (source.mapping == nullptr || source.position < source.mapped_start ||
        source.position + count > source.mapped_start + source.mapped_length) {
        drop_mapping(source);
        std::uint64_t start = source.position - source.position % mapping_step;
        std::uint64_t length = std::min<std::uint64_t>(mapping_size, source.size - start);
        if (source.position + count > start + length)
            return nullptr;
        source.mapping = map_for_reading(source.file, start, static_cast<std::size_t>(length));
        source.mapped_start = start;
        source.mapped_length = source.mapping != nullptr ? static_cast<std::size_t>(length) : 0;
        if (source.mapping == nullptr) {
            source.can_map = false;
            return nullptr;
        }
    }
    return source.mapping + (source.position - source.mapped_start);
}

// Copies count bytes from the current position out of a mapping of the
// file; false when there is none or it faulted (the file shortened), and
// the caller reads instead.
bool copy_mapped(package_source& source, void* out, std::size_t count)
{
    const unsigned char* from = mapped_bytes(source, count);
    if (from == nullptr)
        return false;
    if (copy_guarded(out, from, count)) {
        source.mapped_since_size_check = true;
        return true;
    }
    stop_mapping(source);
    return false;
}

// A read of the source failed: kept, so the damage it causes is called a
// failed read, not a file that ended.
void note_read_error(package_source& source)
{
    if (!source.read_failed)
        source.read_error = errno;
    source.read_failed = true;
}

// Takes bytes from the stream into bytes, up to count; a stream that ends
// has its size known from then on.
std::size_t take_from_stream(package_source& source, unsigned char* bytes, std::size_t count)
{
    std::size_t got = std::fread(bytes, 1, count, source.file);
    source.stream_position += got;
    if (got < count) {
        if (std::ferror(source.file))
            note_read_error(source);
        else
            source.size = source.stream_position;
    }
    return got;
}

// Reads count bytes at the current position into bytes: positioned from a
// file or the caller's reads; from a stream, after passing over what lies
// before the position.
std::size_t read_source(package_source& source, unsigned char* bytes, std::size_t count)
{
    errno = 0;
    if (source.io.read_at != nullptr) {
        std::size_t got = 0;
        if (!source.io.read_at(source.io.user, source.position, bytes, count, got)) {
            note_read_error(source);
            return 0;
        }
        return std::min(got, count);  // a source that claims more gave no more
    }
    if (!source.stream) {
        std::size_t got = read_at(source.file, source.position, bytes, count);
        if (got < count && errno != 0)
            note_read_error(source);
        return got;
    }
    while (source.stream_position < source.position) {
        std::size_t passed = static_cast<std::size_t>(std::min<std::uint64_t>(count, source.position - source.stream_position));
        if (take_from_stream(source, bytes, passed) < passed)
            return 0;
    }
    if (source.stream_position != source.position)
        return 0;  // a stream cannot go back
    return take_from_stream(source, bytes, count);
}

// Makes room for wanted bytes in the window, keeping its first keep bytes.
void reserve_window(package_source& source, std::size_t wanted, std::size_t keep)
{
    if (wanted <= source.window_capacity)
        return;
    std::unique_ptr<unsigned char[]> larger(new unsigned char[wanted]);
    if (keep > 0)
        std::memcpy(larger.get(), source.window.get(), keep);
    source.window = std::move(larger);
    source.window_capacity = wanted;
}

bool open_package_source(const std::string& path, package_source& source, std::size_t read_ahead)
{
    if (path == STANDARD_INPUT_NAME) {
        use_binary_mode(stdin);
        source.file = stdin;
        source.stream = true;
        source.can_map = false;
        source.read_ahead = read_ahead;
        source.size = PACKAGE_STREAM_SIZE;
        source.position = 0;
        return true;
    }
    regular_file opened = open_regular_file(path, file_access::read, path_lookup::as_written);
    if (opened.stream == nullptr) {
        errno = opened.not_regular ? EINVAL : opened.error;
        return false;
    }
    source.file = opened.stream;
    // The window does all buffering.
    std::setvbuf(source.file, nullptr, _IONBF, 0);
    source.read_ahead = read_ahead;
    source.size = opened.size;
    source.position = 0;
    return true;
}

void open_package_io(const package_io& io, std::uint64_t size, package_source& source, std::size_t read_ahead)
{
    source.io = io;
    source.can_map = false;
    source.read_ahead = read_ahead;
    source.size = size;
    source.position = 0;
}

namespace {

bool read_stream_at(void* user, std::uint64_t offset, void* bytes, std::size_t count, std::size_t& got)
{
    errno = 0;
    got = read_at(static_cast<std::FILE*>(user), offset, bytes, count);
    return got == count || errno == 0;
}

} // namespace

package_io stream_io(std::FILE* file)
{
    package_io io;
    io.read_at = read_stream_at;
    io.user = file;
    return io;
}

void close_package_source(package_source& source)
{
    drop_mapping(source);
    if (source.file != nullptr && !source.stream)
        std::fclose(source.file);  // read-only: nothing is lost when this fails
    source.file = nullptr;
}

void rewind_package_source(package_source& source)
{
    source.position = 0;
}

