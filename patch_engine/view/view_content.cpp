/*
 * Builds and reads contents that are lists of pieces instead of buffers. The append functions and
 * overlaid add through add_piece, which keeps the pieces non-empty and without gaps from 0, and
 * read_content relies on that to find its place by binary search. Pieces name files by their index
 * in a content_sources, which owns the descriptors and the stamps taken at opening, so a content
 * has to be read with the content_sources it was built for. identity_of_content hashes a whole
 * content through read_content, chunk by chunk.
 */
#include "view_content.h"

#include "descriptor_io.h"
#include "sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifndef O_NOATIME
#define O_NOATIME 0  // where the system has no such flag, reads give access times as they do
#endif

namespace {

// The label and the descriptor stay at their defaults, for the caller to fill in.
content_source stamped(const struct stat& status)
{
    content_source source;
    source.device = static_cast<std::uint64_t>(status.st_dev);
    source.inode = static_cast<std::uint64_t>(status.st_ino);
    source.size = static_cast<std::uint64_t>(status.st_size);
    // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns become 2000000005.
    source.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    source.changed = static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return source;
}

void add_piece(view_content& content, content_piece piece)
{
    // An empty piece would begin where the next one does, and the binary searches could land on
    // it.
    if (piece.length == 0)
        return;
    // Set here whatever the piece held before, so a piece copied from another content gets its
    // place in this one.
    piece.at = content.size();
    // A range that goes on where the last one ended is one piece.
    if (!content.pieces.empty()) {
        content_piece& last = content.pieces.back();
        if (last.source == piece.source && last.source >= 0 && last.offset + last.length == piece.offset) {
            last.length += piece.length;
            return;
        }
        // Zeros have no offset that matters, so two neighbours join without comparing any. Pieces
        // in memory are not joined, since each may point to a string of its own.
        if (last.source == PIECE_ZEROS && piece.source == PIECE_ZEROS) {
            last.length += piece.length;
            return;
        }
    }
    content.pieces.push_back(std::move(piece));
}

} // namespace

content_sources::content_sources(content_sources&& other) noexcept : sources_(std::move(other.sources_))
{
    // Each object closes the descriptors it lists when destroyed, so the moved-from one must list
    // none: a number closed twice could by then belong to another file.
    other.sources_.clear();
}

content_sources& content_sources::operator=(content_sources&& other) noexcept
{
    // Without this test a self-assignment would close the descriptors it goes on to keep.
    if (this != &other) {
        for (const content_source& source : sources_)
            ::close(source.descriptor);
        sources_ = std::move(other.sources_);
        other.sources_.clear();
    }
    return *this;
}

content_sources::~content_sources()
{
    for (const content_source& source : sources_)
        ::close(source.descriptor);
}

int open_for_reading(int folder, const std::string& path, bool below, int flags)
{
    auto opened = [&](int more) {
        int wanted = O_RDONLY | O_CLOEXEC | flags | more;
#ifdef __linux__
        if (below) {
            open_how how{};
            how.flags = static_cast<std::uint64_t>(wanted);
            how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
            long descriptor = syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
            // Only a kernel without the call leads on to openat below; any other error is the
            // answer, since trying again there would get round the limits just set.
            if (descriptor >= 0 || errno != ENOSYS)
                return static_cast<int>(descriptor);
        }
#else
        (void)below;  // no link is followed at the end, as the header says
#endif
        return openat(folder, path.c_str(), wanted | O_NOFOLLOW);
    };
    // The access time stays as it was where the system lets the owner say
    // so; elsewhere the open is made without.
    int descriptor = opened(O_NOATIME);
    // The system refuses O_NOATIME with EPERM to a caller who does not own the file. Where the
    // flag is 0, a second try would be the same call again.
    if (descriptor < 0 && errno == EPERM && O_NOATIME != 0)
        descriptor = opened(0);
    return descriptor;
}

int content_sources::open(const std::string& path, const std::string& label, bool within_folder)
{
    int descriptor = open_for_reading(AT_FDCWD, path, within_folder);
    if (descriptor < 0)
        return -1;
    // The status is taken from the descriptor, not the path, so the stamp belongs to the very file
    // that will be read even if the path is replaced meanwhile.
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        int error = S_ISREG(status.st_mode) ? errno : EINVAL;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    content_source source = stamped(status);
    source.label = label;
    source.descriptor = descriptor;
    sources_.push_back(std::move(source));
    // Sources are only ever added at the end, so a number stays good while the object lives; a
    // reference from at() may not outlast the next open, which can move the vector.
    return static_cast<int>(sources_.size() - 1);
}

bool content_sources::unchanged(int number) const
{
    const content_source& source = at(number);
    struct stat status;
    if (fstat(source.descriptor, &status) != 0)
        return false;
    content_source now = stamped(status);
    // Device and inode need no comparison, as the descriptor stays on the same file. The change
    // time catches a write whose modification time was put back, but also moves on a mere change
    // of mode.
    return now.size == source.size && now.modified == source.modified && now.changed == source.changed;
}

// The range is not compared with the file's size here; a read that comes up short is reported as
// changed.
void append_file_range(view_content& content, int source, std::uint64_t offset, std::uint64_t length)
{
    content_piece piece;
    piece.length = length;
    piece.source = source;
    piece.offset = offset;
    add_piece(content, std::move(piece));
}

void append_bytes(view_content& content, std::string bytes)
{
    content_piece piece;
    // The length has to be taken before the string is moved away.
    piece.length = bytes.size();
    piece.source = PIECE_BYTES;
    piece.bytes = std::make_shared<const std::string>(std::move(bytes));
    add_piece(content, std::move(piece));
}

void append_zeros(view_content& content, std::uint64_t length)
{
    content_piece piece;
    piece.length = length;
    add_piece(content, std::move(piece));
}

void append_slice(view_content& content, const view_content& from, std::uint64_t offset, std::uint64_t length)
{
    std::uint64_t end = std::min(offset + length, from.size());
    // Finds the first piece beginning after offset; the one before it holds offset. With pieces at
    // 0 (10 long) and 10 (5 long), a slice of 10 from 12 ends at 15 and takes 3 bytes from 2 into
    // the second piece.
    auto first = std::upper_bound(from.pieces.begin(), from.pieces.end(), offset,
                                  [](std::uint64_t at, const content_piece& piece) { return at < piece.at; });
    if (first != from.pieces.begin())
        --first;
    for (auto piece = first; piece != from.pieces.end() && piece->at < end; ++piece) {
        std::uint64_t from_at = std::max(offset, piece->at);
        std::uint64_t to_at = std::min(end, piece->at + piece->length);
        if (from_at >= to_at)
            continue;
        // The copy shares the string of an in-memory piece, so slicing copies no content bytes.
        // content must not be from itself, as adding would invalidate the iterators.
        content_piece part = *piece;
        part.offset = piece->offset + (from_at - piece->at);
        part.length = to_at - from_at;
        add_piece(content, std::move(part));
    }
}

view_content overlaid(const view_content& base, const byte_overlay& writes, std::uint64_t cut_to)
{
    view_content result;
    std::uint64_t position = 0;
    // Runs have to come in rising order without overlap, since each is appended at the current
    // end. With a base of 10 bytes and a run of 4 at 12, this gives the 10 bytes, 2 zeros and the
    // run, 16 in all.
    for (const auto& [offset, run] : writes) {
        if (offset > position) {
            std::uint64_t kept_end = std::min(offset, base.size());
            if (kept_end > position)
                append_slice(result, base, position, kept_end - position);
            if (offset > std::max(position, base.size()))
                append_zeros(result, offset - std::max(position, base.size()));
        }
        append_bytes(result, std::string(run));
        position = offset + run.size();
    }
    if (base.size() > position)
        append_slice(result, base, position, base.size() - position);
    if (result.size() > cut_to) {
        view_content cut;
        append_slice(cut, result, 0, cut_to);
        return cut;
    }
    return result;
}

content_read read_content(const content_sources& sources, const view_content& content, std::uint64_t offset,
                          void* bytes, std::size_t count, std::size_t& done, int& source_at_fault)
{
    done = 0;
    if (offset >= content.size())
        return content_read::done;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, content.size() - offset));
    auto piece = std::upper_bound(content.pieces.begin(), content.pieces.end(), offset,
                                  [](std::uint64_t at, const content_piece& p) { return at < p.at; });
    // Stepping back is sound because offset is below the size, so there is a first piece, and it
    // begins at 0.
    --piece;
    auto* out = static_cast<unsigned char*>(bytes);
    // The files read from, each checked once after the read: a few, held
    // without an allocation on this path of every read.
    constexpr std::size_t held = 8;
    int read_from[held];
    std::size_t files = 0;
    auto changed = [&](int source) {
        if (sources.unchanged(source))
            return false;
        source_at_fault = source;
        done = 0;
        return true;
    };
    while (done < count) {
        // Non-zero for the first piece at most; later pieces are read from their beginning.
        std::uint64_t within = offset + done - piece->at;
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, piece->length - within));
        if (piece->source == PIECE_ZEROS) {
            std::memset(out + done, 0, take);
        } else if (piece->source == PIECE_BYTES) {
            std::memcpy(out + done, piece->bytes->data() + piece->offset + within, take);
        } else {
            std::size_t got = 0;
            if (!read_all_at(sources.at(piece->source).descriptor, piece->offset + within, out + done, take, got)) {
                source_at_fault = piece->source;
                return content_read::failed;
            }
            if (got < take) {
                source_at_fault = piece->source;
                return content_read::changed;  // the file shrank
            }
            if (std::find(read_from, read_from + files, piece->source) == read_from + files) {
                if (files < held)
                    read_from[files++] = piece->source;
                else if (changed(piece->source))  // more files than held: checked right after its read
                    return content_read::changed;
            }
        }
        done += take;
        // While bytes are still wanted there is a next piece, because count was cut to what the
        // content holds.
        ++piece;
    }
    // Checked after the read: bytes read while the file changed are never given.
    for (std::size_t k = 0; k < files; ++k)
        if (changed(read_from[k]))
            return content_read::changed;
    return content_read::done;
}

bool identity_of_content(const content_sources& sources, const view_content& content, recorded_file& identity)
{
    sha256_digest digest;
    start_digest(digest);
    constexpr std::size_t chunk_size = 1024 * 1024;
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[chunk_size]);
    std::uint64_t size = content.size();
    bool whole = true;
    // Each chunk is checked against the stamps from opening, not from the previous chunk, so all
    // chunks of a file belong to one state of it. Empty content skips the loop and gives the
    // digest of no bytes.
    for (std::uint64_t at = 0; at < size;) {
        std::size_t done = 0;
        int fault = -1;
        if (read_content(sources, content, at, chunk.get(), chunk_size, done, fault) != content_read::done ||
            done == 0) {
            whole = false;
            break;
        }
        add_to_digest(digest, chunk.get(), done);
        at += done;
    }
    // Filled in after a failure too, when the digest covers only the chunks before it; use
    // identity only on true.
    identity.size = size;
    identity.digest = finish_digest(digest);
    return whole;
}
