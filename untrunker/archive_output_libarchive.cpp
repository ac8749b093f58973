/*
 * Writes an archive through one libarchive writer and one entry object that is reused for each
 * member. The calls go in order: start once, then begin_member and its write calls for each file,
 * then finish. Both objects live in state, which frees them. A failed call returns false with
 * libarchive's own text in why. The descriptor given to start remains the caller's to close.
 */
#include "archive_output.h"

#include "json_text.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <cstring>

namespace {

// libarchive gives null when it has recorded no message, and a std::string cannot be built from
// null.
std::string reason(struct archive* handle)
{
    const char* text = archive_error_string(handle);
    return text != nullptr ? text : "libarchive failed";
}

} // namespace

struct archive_output::state {
    struct archive* handle = nullptr;
    struct archive_entry* entry = nullptr;
    bool tar = false;
    bool seven_zip = false;
    // Either pointer may be null, when start never ran or an allocation failed. Freeing a writer
    // that is still open also closes the archive, which can write to the descriptor, so the
    // descriptor must stay open until then.
    ~state()
    {
        if (entry != nullptr)
            archive_entry_free(entry);
        if (handle != nullptr)
            archive_write_free(handle);
    }
};

bool archives_are_written()
{
    return true;
}

const char* archive_output_library_version()
{
    // Skips the 11 characters of the library's name: "libarchive 3.6.2" gives "3.6.2". The pointer
    // leads into libarchive's own string and is not to be freed.
    return archive_version_string() + std::strlen("libarchive ");
}

archive_output::archive_output() : state_(new state) {}

archive_output::~archive_output() = default;

bool archive_output::start(const std::string& format, int descriptor, std::string& why)
{
    state& s = *state_;
    s.handle = archive_write_new();
    s.entry = archive_entry_new();
    if (s.handle == nullptr || s.entry == nullptr) {
        why = "libarchive cannot start a writer";
        return false;
    }
    int status = ARCHIVE_OK;
    if (format == "zip") {
        status = archive_write_set_format_zip(s.handle);
    } else if (format == "7z") {
        s.seven_zip = true;
        status = archive_write_set_format_7zip(s.handle);
    } else {
        // Any format other than zip and 7z becomes a tar, an unknown one uncompressed, so the
        // caller must have checked the word with is_archive_format.
        s.tar = true;
        status = archive_write_set_format_pax_restricted(s.handle);
        if (status == ARCHIVE_OK && format == "tar.gz")
            status = archive_write_add_filter_gzip(s.handle);
        else if (status == ARCHIVE_OK && format == "tar.xz")
            status = archive_write_add_filter_xz(s.handle);
    }
    // Written a megabyte at a time, not in tar's records of 10 KiB (every
    // reader takes any record size); the last block is not padded past the
    // archive's end.
    if (status == ARCHIVE_OK)
        status = archive_write_set_bytes_per_block(s.handle, 1024 * 1024);
    // Each step runs only if the one before succeeded, so status and the error text belong to the
    // first failure. Block sizes have to be set before the open.
    if (status == ARCHIVE_OK)
        status = archive_write_set_bytes_in_last_block(s.handle, 1);
    if (status == ARCHIVE_OK)
        status = archive_write_open_fd(s.handle, descriptor);
    if (status != ARCHIVE_OK) {
        why = reason(s.handle);
        return false;
    }
    return true;
}

const char* archive_output::name_problem(const std::string& path) const
{
    // seven_zip is set by start, so names must be asked about after it.
    if (state_->seven_zip && !is_well_formed_utf8(path))
        return "its name is not UTF-8, and 7z holds names in Unicode, which would change its bytes; zip and tar "
               "keep them";
    return nullptr;
}

bool archive_output::begin_member(const std::string& path, std::uint64_t size, std::int64_t mtime,
                                  const std::string& text2, const std::string& text3, std::string& why)
{
    state& s = *state_;
    // Without this, the extended attributes of the previous member would carry over to the next
    // one.
    archive_entry_clear(s.entry);
    archive_entry_copy_pathname(s.entry, path.c_str());
    archive_entry_set_filetype(s.entry, AE_IFREG);
    archive_entry_set_perm(s.entry, 0644);
    // The size goes into the header ahead of the data, so it must be known before the first write.
    archive_entry_set_size(s.entry, static_cast<la_int64_t>(size));
    archive_entry_set_mtime(s.entry, static_cast<time_t>(mtime), 0);
    if (s.tar) {
        // The texts as extended attributes: pax headers tar -x passes over.
        if (!text2.empty())
            archive_entry_xattr_add_entry(s.entry, "user.trn.text2", text2.data(), text2.size());
        if (!text3.empty())
            archive_entry_xattr_add_entry(s.entry, "user.trn.text3", text3.data(), text3.size());
    }
    // A tar warns of a name that is not UTF-8 and keeps its bytes (a pax
    // header says hdrcharset=BINARY); from any other format a warning is a
    // failure, so that no name changes silently.
    int status = archive_write_header(s.handle, s.entry);
    if (status != ARCHIVE_OK && !(s.tar && status == ARCHIVE_WARN)) {
        why = reason(s.handle);
        return false;
    }
    return true;
}

bool archive_output::write(const unsigned char* bytes, std::size_t count, std::string& why)
{
    while (count > 0) {
        la_ssize_t done = archive_write_data(state_->handle, bytes, count);
        // Zero has to count as failure, or the loop would never end. A tar member begun with size
        // 10 and given 12 bytes takes 10, then returns 0.
        if (done <= 0) {
            why = reason(state_->handle);
            return false;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

// Completes the last member and writes the archive's end. Data still held in buffers goes out
// here, so a full disk may show only now.
bool archive_output::finish(std::string& why)
{
    if (archive_write_close(state_->handle) != ARCHIVE_OK) {
        why = reason(state_->handle);
        return false;
    }
    return true;
}
