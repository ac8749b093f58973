// The C API's package writer. The header texts come after the offset
// table, whose size is the number of entries, known only at the end: so
// the entries are written to a temporary file beside the package as they
// come, their offsets counted from its start, and commit writes the
// package in one pass (header texts, the entries copied in the kernel
// where it can, header and table last) through the same writer as
// trunker's, to a second temporary file that is renamed over the path once
// it is whole.
#include "trn.h"

#include "package_writer.h"
#include "page_buffer.h"
#include "regular_file.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

struct trn_writer {
    std::string path;
    std::string text1;
    std::string text2;
    file_stamp stamp;                  // what stood at path when the writer began
    package_stream entries;            // the entries, from offset 0
    std::vector<std::uint32_t> table;  // each entry's offset in entries
    page_buffer copy_buffer;
};

namespace {

const char* text_or_empty(const char* text)
{
    return text == nullptr ? "" : text;
}

int stream_failure(const package_stream& stream)
{
    if (stream.replacement.changed_meanwhile)
        return TRN_ERROR_CHANGED;
    return stream.over_limit ? TRN_ERROR_LIMIT : TRN_ERROR_WRITE;
}

// Why the package cannot take one more entry of this record size, or TRN_OK.
int room_for_entry(const trn_writer& w, std::uint64_t record_size)
{
    if (w.table.size() >= DECLARED_COUNT_LIMIT)
        return TRN_ERROR_LIMIT;
    auto count = static_cast<std::uint16_t>(w.table.size() + 1);
    std::uint64_t end = package_prefix_size(count, w.text1, w.text2) + w.entries.position + record_size;
    return end > PACKAGE_SIZE_LIMIT ? TRN_ERROR_LIMIT : TRN_OK;
}

int check_entry(const trn_writer& w, const char* name, const char* text2, const char* text3, std::uint64_t size)
{
    if (!package_ok(w.entries))
        return stream_failure(w.entries);
    if (text_problem(name) != nullptr || text_problem(text2) != nullptr || text_problem(text3) != nullptr)
        return TRN_ERROR_LIMIT;
    return room_for_entry(w, entry_record_size(name, text2, text3, size));
}

// The entry written since start is taken back: the next one overwrites it.
void take_back(trn_writer& w, std::uint64_t start)
{
    seek_package(w.entries, start);
}

int add_bytes(trn_writer& w, const char* name, const char* text2, const char* text3, const void* data,
              std::uint64_t size)
{
    int status = check_entry(w, name, text2, text3, size);
    if (status != TRN_OK)
        return status;
    std::uint32_t offset = write_entry_texts(w.entries, name, text2, text3);
    write_entry_bytes(w.entries, static_cast<const unsigned char*>(data), size);
    if (!package_ok(w.entries))
        return stream_failure(w.entries);
    w.table.push_back(offset);
    return TRN_OK;
}

int add_file(trn_writer& w, const char* name, const char* text2, const char* text3, const char* file_path)
{
    input_file input;
    open_input_file(file_path, input);
    if (input.state != input_state::opened) {
        close_input_file(input);
        return input.state == input_state::none ? TRN_ERROR_OPEN : TRN_ERROR_READ;
    }
    int status = check_entry(w, name, text2, text3, input.length);
    if (status != TRN_OK) {
        close_input_file(input);
        return status;
    }
    if (!w.copy_buffer)
        w.copy_buffer = make_page_buffer(COPY_BUFFER_SIZE);
    std::uint64_t start = w.entries.position;
    std::uint32_t offset = write_entry_texts(w.entries, name, text2, text3);
    bool read_whole = write_entry_data(w.entries, input, input.length, w.copy_buffer.get());
    close_input_file(input);
    if (!package_ok(w.entries))
        return stream_failure(w.entries);
    if (!read_whole) {
        take_back(w, start);
        return package_ok(w.entries) ? TRN_ERROR_READ : stream_failure(w.entries);
    }
    w.table.push_back(offset);
    return TRN_OK;
}

// Copies the first size bytes of the entries' file into package, in the
// kernel where it can.
bool copy_entries(trn_writer& w, std::uint64_t size, package_stream& package)
{
    regular_file entries = open_regular_file(w.entries.replacement.temporary_path, file_access::read,
                                             path_lookup::as_written);
    if (entries.stream == nullptr)
        return false;
    std::setvbuf(entries.stream, nullptr, _IONBF, 0);  // read at offsets only
    bool whole = copy_into_package(package, entries.stream, 0, size);
    std::fclose(entries.stream);  // read only: nothing is lost when this fails
    return whole;
}

int commit(trn_writer& w)
{
    if (!package_ok(w.entries))
        return stream_failure(w.entries);
    std::uint64_t entries_size = w.entries.position;
    close_package(w.entries);
    if (!package_ok(w.entries))
        return stream_failure(w.entries);
    package_stream package;
    errno = 0;
    if (create_package(package, w.path) != replacement_start::started)
        return errno == 0 || errno == EINVAL ? TRN_ERROR_OPEN : TRN_ERROR_WRITE;
    // What another program wrote at path since the writer began is never
    // renamed away.
    guard_replacement(package.replacement, w.stamp);
    package_header header;
    auto count = static_cast<std::uint16_t>(w.table.size());
    start_data_area(package, count, header);
    header.text1_offset = write_text(package, w.text1);
    header.text2_offset = write_text(package, w.text2);
    std::uint64_t base = package.position;
    bool copied = copy_entries(w, entries_size, package);
    for (std::uint32_t& slot : w.table)
        slot = static_cast<std::uint32_t>(slot + base);  // room_for_entry kept every offset below 4 GiB
    write_header_and_table(package, header, w.table);
    if (!copied) {
        discard_package(package);
        return TRN_ERROR_WRITE;
    }
    if (!keep_package(package))
        return stream_failure(package);
    return TRN_OK;
}

} // namespace

extern "C" {

int trn_writer_create(const char* path, const char* text1, const char* text2, trn_writer** out)
{
    if (path == nullptr || out == nullptr)
        return TRN_ERROR_ARGUMENT;
    *out = nullptr;
    text1 = text_or_empty(text1);
    text2 = text_or_empty(text2);
    if (text_problem(text1) != nullptr || text_problem(text2) != nullptr)
        return TRN_ERROR_LIMIT;
    try {
        auto* w = new trn_writer;
        w->path = path;
        w->text1 = text1;
        w->text2 = text2;
        w->stamp = stamp_of_path(path);
        errno = 0;
        replacement_start started = create_package(w->entries, path);
        if (started != replacement_start::started) {
            int status = started == replacement_start::not_regular ? TRN_ERROR_OPEN : TRN_ERROR_WRITE;
            trn_writer_abort(w);
            return status;
        }
        *out = w;
        return TRN_OK;
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;
    }
}

int trn_writer_add(trn_writer* w, const char* name, const char* text2, const char* text3, const void* data,
                   uint64_t size)
{
    if (w == nullptr || name == nullptr || (data == nullptr && size > 0))
        return TRN_ERROR_ARGUMENT;
    try {
        return add_bytes(*w, name, text_or_empty(text2), text_or_empty(text3), data, size);
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;
    }
}

int trn_writer_add_file(trn_writer* w, const char* name, const char* text2, const char* text3,
                        const char* file_path)
{
    if (w == nullptr || name == nullptr || file_path == nullptr)
        return TRN_ERROR_ARGUMENT;
    try {
        return add_file(*w, name, text_or_empty(text2), text_or_empty(text3), file_path);
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;
    }
}

int trn_writer_commit(trn_writer* w)
{
    if (w == nullptr)
        return TRN_ERROR_ARGUMENT;
    int status = TRN_ERROR_MEMORY;
    try {
        status = commit(*w);
    } catch (const std::bad_alloc&) {
        status = TRN_ERROR_MEMORY;
    }
    trn_writer_abort(w);  // the entries' file goes; a kept package stays
    return status;
}

void trn_writer_abort(trn_writer* w)
{
    if (w == nullptr)
        return;
    discard_package(w->entries);
    delete w;
}

} // extern "C"
