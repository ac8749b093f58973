// A file of a view as the pieces its bytes come from, in order: ranges of
// files held open (an install's file, a kit), bytes in memory (a patch's
// writes, a package's header), and zeros. Nothing is copied to make one:
// a byte-patched file is its original with the writes laid over, a new
// package its header and the old package's entries as they lie. Reads are
// checked against each file's stamp, so a file that changes under a view
// is never served mixed.
#pragma once

#include "byte_overlay.h"
#include "section_header.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A file the pieces read from: open for reading, and as it was when opened.
struct content_source {
    std::string label;  // how messages name it
    int descriptor = -1;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;
};

class content_sources {
public:
    content_sources() = default;
    content_sources(const content_sources&) = delete;
    content_sources& operator=(const content_sources&) = delete;
    content_sources(content_sources&&) noexcept;
    content_sources& operator=(content_sources&&) noexcept;
    ~content_sources();

    // Opens path for reading (no link followed at its end, no access time
    // given) and keeps it; the source's number, or -1 with errno set.
    // within_folder: path is below the current folder, and is opened there
    // with no link followed on its way, so that nothing outside is read.
    int open(const std::string& path, const std::string& label, bool within_folder = false);
    const content_source& at(int source) const { return sources_[static_cast<std::size_t>(source)]; }
    std::size_t count() const { return sources_.size(); }
    // Whether the file is still what it was when opened.
    bool unchanged(int source) const;

private:
    std::vector<content_source> sources_;
};

// Opens path for reading, flags added (O_DIRECTORY, say), giving it no new
// access time where the system lets the owner say so. A relative path is
// looked up from folder (AT_FDCWD: the current one). below: path lies
// below folder and is opened there with no link followed on its way and no
// part leading out (openat2's RESOLVE_BENEATH where the kernel has it;
// elsewhere no link at its end); else no link is followed at its end.
// The descriptor, or -1 with errno set.
int open_for_reading(int folder, const std::string& path, bool below, int flags = 0);

constexpr int PIECE_BYTES = -1;  // bytes in memory
constexpr int PIECE_ZEROS = -2;

struct content_piece {
    std::uint64_t at = 0;      // where the piece begins in the content
    std::uint64_t length = 0;
    int source = PIECE_ZEROS;  // a source's number, or PIECE_BYTES, PIECE_ZEROS
    std::uint64_t offset = 0;  // in the source, or in bytes
    std::shared_ptr<const std::string> bytes;
};

struct view_content {
    std::vector<content_piece> pieces;
    std::uint64_t size() const { return pieces.empty() ? 0 : pieces.back().at + pieces.back().length; }
};

void append_file_range(view_content& content, int source, std::uint64_t offset, std::uint64_t length);
void append_bytes(view_content& content, std::string bytes);
void append_zeros(view_content& content, std::uint64_t length);
// The bytes [offset, offset + length) of from, appended as from's pieces.
void append_slice(view_content& content, const view_content& from, std::uint64_t offset, std::uint64_t length);

// base with the runs of writes laid over (a run past the end grows the
// content, zeros between), then cut to cut_to where that is shorter.
view_content overlaid(const view_content& base, const byte_overlay& writes, std::uint64_t cut_to = UINT64_MAX);

enum class content_read {
    done,     // count bytes, fewer only at the end
    changed,  // a file read from is no longer what it was: changed names it
    failed,   // a read failed: errno, and changed names the file
};

content_read read_content(const content_sources& sources, const view_content& content, std::uint64_t offset,
                          void* bytes, std::size_t count, std::size_t& done, int& source_at_fault);

// Size and SHA-256 of the content; false where a read fails or a file changed.
bool identity_of_content(const content_sources& sources, const view_content& content, recorded_file& identity);
