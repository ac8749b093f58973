// The bytes of a package file, apart from what they mean: a file read
// through a window or a mapping of a few megabytes, a pipe read in one
// pass, or a caller's reads at offsets. The reader of the layout
// (package_reader.h) takes its bytes from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// A source of a package's bytes given as a function that reads at an
// offset, as programs that embed packages hand one (an archive layer's own
// stream, say). read_at reads up to count bytes at offset into bytes and
// sets got (fewer only at the end); false on a failure. It may be called
// from several threads at once when the function allows it.
struct package_io {
    bool (*read_at)(void* user, std::uint64_t offset, void* bytes, std::size_t count, std::size_t& got) = nullptr;
    void* user = nullptr;
};

// The package file, read through a window of its bytes. Reads ahead of
// read_ahead bytes suit how a verb reads: large where it reads everything,
// small where it passes over data and needs only the lengths between blocks.
struct package_source {
    std::FILE* file = nullptr;
    // A few megabytes of the file mapped, where that can be; they move along
    // with the reading, so the pages held stay few whatever the size.
    bool can_map = true;
    const unsigned char* mapping = nullptr;
    std::uint64_t mapped_start = 0;
    std::size_t mapped_length = 0;
    std::uint64_t size = 0;
    std::uint64_t position = 0;  // the next byte to read
    std::unique_ptr<unsigned char[]> window;
    std::size_t window_capacity = 0;
    std::uint64_t window_start = 0;
    std::size_t window_length = 0;
    std::size_t read_ahead = 0;
    // Bytes came from the mapping since the size was last checked: a file
    // shortened from outside reads zeros, with no fault, in the page that
    // holds its new end.
    bool mapped_since_size_check = false;
    // Read in one pass from a pipe (standard input): its size is not known,
    // so size holds PACKAGE_STREAM_SIZE until the end is met, and nothing
    // before the bytes already read can be read again.
    bool stream = false;
    std::uint64_t stream_position = 0;  // bytes taken from the stream so far
    // Whether a read failed, and its errno (0 where the system gave none):
    // a failed read is told apart from a file that ended by this alone,
    // since the mapping and the caller's reads leave errno as they like.
    bool read_failed = false;
    int read_error = 0;
    // Read through io instead of file, where io.read_at is set.
    package_io io;
};

// The size a stream is taken to have: larger than any package, so the
// checks against the end pass until the stream itself ends.
constexpr std::uint64_t PACKAGE_STREAM_SIZE = UINT64_MAX / 2;

// The name that stands for standard input in place of a package path.
constexpr const char* STANDARD_INPUT_NAME = "-";

constexpr std::size_t READ_AHEAD_WHOLE = 1024 * 1024;  // every byte is wanted
constexpr std::size_t READ_AHEAD_TEXTS = 4096;         // texts of small entries, data passed over
constexpr std::size_t READ_AHEAD_SPARSE = 512;         // only the lengths between blocks

// Opens the package and measures it; false (errno set) when it cannot.
// "-" reads standard input as a stream.
bool open_package_source(const std::string& path, package_source& source,
                         std::size_t read_ahead = READ_AHEAD_WHOLE);
// Opens a package that io reads, size bytes long.
void open_package_io(const package_io& io, std::uint64_t size, package_source& source,
                     std::size_t read_ahead = READ_AHEAD_SPARSE);
void close_package_source(package_source& source);

// A package_io that reads an open, unbuffered stream at offsets (pread on
// POSIX), safe to use from several threads at once.
package_io stream_io(std::FILE* file);

// Moves back to the start, for a second pass.
void rewind_package_source(package_source& source);

// Reads at least this long skip the window where the file is mapped.
constexpr std::size_t DIRECT_COPY_SIZE = 4096;

// For the reader: the count bytes from the current position on, in the
// mapping of the file, which is moved along when needed; null when there
// is none.
const unsigned char* mapped_bytes(package_source& source, std::size_t count);

// For the reader: a read of the mapping faulted (the file was shortened):
// what is left is read without one.
void stop_mapping(package_source& source);

// For the reader: copies count bytes from the current position out of a
// mapping of the file; false when there is none or it faulted, and the
// caller reads instead.
bool copy_mapped(package_source& source, void* out, std::size_t count);

// For the reader: a read failed; kept, so the damage it causes is called a
// failed read, not a file that ended.
void note_read_error(package_source& source);

// For the reader: takes up to count bytes from a stream; a stream that ends
// has its size known from then on.
std::size_t take_from_stream(package_source& source, unsigned char* bytes, std::size_t count);

// For the reader: reads count bytes at the current position (fewer only at
// the end or on a failure).
std::size_t read_source(package_source& source, unsigned char* bytes, std::size_t count);

// For the reader: room for wanted bytes in the window, its first keep kept.
void reserve_window(package_source& source, std::size_t wanted, std::size_t keep);
