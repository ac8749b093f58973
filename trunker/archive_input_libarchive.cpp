#include "archive_input.h"

#include "ascii_case.h"
#include "build_script_writer.h"
#include "package_format.h"
#include "path_pattern.h"
#include "open_failure.h"
#include "printable.h"
#include "regular_file.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr std::size_t READ_BLOCK = 64 * 1024;

struct archive_deleter {
    void operator()(struct archive* handle) const { archive_read_free(handle); }
};
using archive_handle = std::unique_ptr<struct archive, archive_deleter>;

// The archive open for reading, every format and filter libarchive has;
// null, with why, where it cannot be opened.
archive_handle open_archive(const std::string& path, std::string& why)
{
    // The slips first, in the words the other paths get: no such file, a
    // folder given where its archive was meant.
    regular_file opened = open_regular_file(path, file_access::read, path_lookup::as_written);
    if (opened.stream == nullptr) {
        why = printable(path) + ": " + open_failure_text(path, opened.not_regular ? EINVAL : opened.error, "an archive");
        return nullptr;
    }
    std::fclose(opened.stream);  // read only: nothing is lost when this fails
    archive_handle handle(archive_read_new());
    if (!handle) {
        why = printable(path) + ": libarchive cannot start a reader";
        return nullptr;
    }
    // Filters and formats must be enabled before the open, since libarchive chooses only among the
    // enabled ones.
    archive_read_support_filter_all(handle.get());
    archive_read_support_format_all(handle.get());
    if (archive_read_open_filename(handle.get(), path.c_str(), READ_BLOCK) != ARCHIVE_OK) {
        // The text belongs to the handle, so it is copied into why before the return frees the
        // handle.
        const char* reason = archive_error_string(handle.get());
        why = printable(path) + ": " + (reason != nullptr ? reason : "cannot be read as an archive");
        return nullptr;
    }
    return handle;
}

std::string reason_of(struct archive* handle, const std::string& path)
{
    const char* reason = archive_error_string(handle);
    return printable(path) + ": " + (reason != nullptr ? reason : "damaged");
}

// Why a member's name cannot be an entry's, or null: "/" and "\\" both
// separate folders, as extract reads them.
const char* name_problem(const std::string& name)
{
    if (name.empty())
        return "has no name";
    if (name.front() == '/' || name.front() == '\\')
        return "is an absolute name";
    if (begins_with_drive_letter(name))
        return "begins with a drive letter";
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return "has a .. component, which would climb out";
        start = end + 1;
    }
    // A "\\" stays: in an archive it is a folder separator (DOS and Windows
    // tools wrote it so), and so it is in a package.
    return nullptr;
}

} // namespace

bool archives_are_read()
{
    return true;
}

const char* archive_input_library_version()
{
    return archive_version_string() + std::strlen("libarchive ");
}

archive_listing list_archive(const std::string& archive, const input_options& options)
{
    archive_listing result;
    input_listing& listing = result.listing;
    std::string why;
    archive_handle handle = open_archive(archive, why);
    if (!handle) {
        listing.failures.push_back(why);
        return result;
    }
    std::map<std::string, std::size_t> stored;  // name -> its place in the listing
    std::vector<bool> superseded;
    std::vector<unsigned char> discard(READ_BLOCK);
    struct archive_entry* entry = nullptr;
    for (std::size_t member = 0;; ++member) {
        int status = archive_read_next_header(handle.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN) {
            listing.failures.push_back(reason_of(handle.get(), archive));
            return result;
        }
        const char* raw = archive_entry_pathname(entry);
        std::string path = raw != nullptr ? raw : "";
        while (path.compare(0, 2, "./") == 0)
            path.erase(0, 2);
        mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR || path.empty() || excluded_by(options.excludes, path))
            continue;
        std::string shown = printable(path);
        if (archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK) {
            listing.refusals.push_back({shown + ": is a link, and no entry can hold it", refusal_kind::link});
            continue;
        }
        if (type != AE_IFREG) {
            listing.refusals.push_back(
                {shown + ": is not a regular file (a device, a FIFO or a socket), and no entry can hold it",
                 refusal_kind::not_regular});
            continue;
        }
        // A member too large for an entry is refused by the size its header
        // declares, before a byte of it is unpacked: a small compressed
        // archive may declare gigabytes.
        const std::string too_large = shown + ": is 4 GiB or more, and no entry can hold it";
        if (archive_entry_size_is_set(entry) &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > PACKAGE_SIZE_LIMIT) {
            listing.refusals.push_back({too_large, refusal_kind::file});
            continue;
        }
        // The data read to its end: damage, a wrong password or an
        // encryption libarchive does not read shows here, before any
        // package is written; its length counted where the header has none,
        // and the count stopped once it passes what an entry holds.
        std::uint64_t length = 0;
        while (length <= PACKAGE_SIZE_LIMIT) {
            la_ssize_t got = archive_read_data(handle.get(), discard.data(), discard.size());
            if (got < 0) {
                listing.failures.push_back(reason_of(handle.get(), archive) + " (member " + shown + ")");
                return result;
            }
            if (got == 0)
                break;
            length += static_cast<std::uint64_t>(got);
        }
        if (const char* problem = name_problem(path)) {
            listing.refusals.push_back({shown + ": " + problem, refusal_kind::file});
            continue;
        }
        std::string name = path;
        if (options.dos_names)
            std::replace(name.begin(), name.end(), '/', '\\');
        if (const char* problem = entry_line_problem(name, "", "", false)) {
            listing.refusals.push_back({shown + ": the name " + problem, refusal_kind::file});
            continue;
        }
        // A sparse member's holes are zeros; libarchive gives none of a
        // member that is all holes, which would be stored empty.
        if (archive_entry_sparse_count(entry) > 0 && archive_entry_size_is_set(entry) &&
            length < static_cast<std::uint64_t>(archive_entry_size(entry)))
            length = static_cast<std::uint64_t>(archive_entry_size(entry));
        if (length > PACKAGE_SIZE_LIMIT) {
            listing.refusals.push_back({too_large, refusal_kind::file});
            continue;
        }
        auto [at, added] = stored.emplace(name, listing.names.size());
        if (!added) {
            superseded[at->second] = true;
            result.repeated.push_back(shown);
            at->second = listing.names.size();
        }
        listing.names.push_back(name);
        listing.paths.push_back(name);
        result.members.push_back(member);
        result.sizes.push_back(length);
        superseded.push_back(false);
    }
    // Where a name came again, the earlier members of it go.
    archive_listing kept;
    kept.listing.refusals = std::move(listing.refusals);
    kept.repeated = std::move(result.repeated);
    for (std::size_t k = 0; k < listing.names.size(); ++k) {
        if (superseded[k])
            continue;
        kept.listing.names.push_back(listing.names[k]);
        kept.listing.paths.push_back(listing.paths[k]);
        kept.members.push_back(result.members[k]);
        kept.sizes.push_back(result.sizes[k]);
    }
    if (kept.listing.names.size() > DECLARED_COUNT_LIMIT)
        kept.listing.failures.push_back("more than 65535 files: a package holds 65535 entries at most");
    return kept;
}

struct archive_members::state final : input_source {
    std::string path;
    archive_handle handle;
    std::size_t next_member = 0;  // the member the next header read gives
    std::string failure;
    bool sparse = false;       // the member open: its holes past libarchive's data are zeros
    std::uint64_t given = 0;   // of it so far
    std::uint64_t length = 0;  // as the listing measured it

    std::size_t read(unsigned char* bytes, std::size_t count) override
    {
        std::size_t done = 0;
        while (done < count) {
            la_ssize_t got = archive_read_data(handle.get(), bytes + done, count - done);
            if (got <= 0) {
                if (got < 0 && failure.empty())
                    failure = reason_of(handle.get(), path);
                if (got == 0 && sparse && given + done < length) {
                    auto holes = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, length - given - done));
                    std::memset(bytes + done, 0, holes);
                    done += holes;
                }
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        given += done;
        return done;
    }
};

archive_members::archive_members(const std::string& archive) : state_(new state)
{
    state_->path = archive;
}

archive_members::~archive_members() = default;

const std::string& archive_members::failure() const
{
    return state_->failure;
}

bool archive_members::open(std::size_t member, std::uint64_t length, input_file& input)
{
    state& s = *state_;
    if (!s.handle || member < s.next_member) {
        s.handle = open_archive(s.path, s.failure);
        s.next_member = 0;
        if (!s.handle)
            return false;
    }
    struct archive_entry* entry = nullptr;
    while (s.next_member <= member) {
        int status = archive_read_next_header(s.handle.get(), &entry);
        if (status == ARCHIVE_EOF || status < ARCHIVE_WARN) {
            s.failure = status == ARCHIVE_EOF ? printable(s.path) + ": ends before the member it listed"
                                              : reason_of(s.handle.get(), s.path);
            s.handle.reset();
            return false;
        }
        ++s.next_member;
    }
    s.sparse = entry != nullptr && archive_entry_sparse_count(entry) > 0;
    s.given = 0;
    s.length = length;
    input.source = &s;
    input.length = length;
    input.state = input_state::opened;
    return true;
}
