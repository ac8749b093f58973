#include "package_edit.h"

#include "package_writer.h"
#include "page_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::string errno_text(int error)
{
    return std::strerror(error != 0 ? error : EIO);
}

} // namespace

bool write_edited_package(package_stream& package, std::FILE* old_file, const package_edit& edit, std::string& error)
{
    auto close_inputs = [&]() {
        for (const edited_entry& entry : edit.entries)
            if (entry.input != nullptr)
                close_input_file(*entry.input);
    };
    if (edit.entries.size() > DECLARED_COUNT_LIMIT || edit.declared > DECLARED_COUNT_LIMIT) {
        close_inputs();
        close_package(package);
        error = "would hold more than 65,535 entries";
        return false;
    }
    for (const std::string* text : {&edit.text1, &edit.text2})
        if (const char* problem = text_problem(*text)) {
            close_inputs();
            close_package(package);
            error = std::string("a header text ") + problem;
            return false;
        }
    for (const edited_entry& entry : edit.entries) {
        if (entry.old != nullptr)
            continue;
        for (const std::string* text : {&entry.name, &entry.text2, &entry.text3})
            if (const char* problem = text_problem(*text)) {
                close_inputs();
                close_package(package);
                error = std::string(text == &entry.name ? "an entry's name " : "an entry's text ") + problem;
                return false;
            }
    }
    auto declared = static_cast<std::uint16_t>(std::max<std::size_t>(edit.declared, edit.entries.size()));
    package_header header;
    start_data_area(package, declared, header);
    header.entry_count = static_cast<std::uint16_t>(edit.entries.size());
    header.text1_offset = write_text(package, edit.text1);
    header.text2_offset = write_text(package, edit.text2);
    std::vector<std::uint32_t> table;
    table.reserve(edit.entries.size());
    page_buffer copy_buffer = make_page_buffer(COPY_BUFFER_SIZE);
    bool old_read = true;
    bool inputs_whole = true;
    int read_error = 0;
    // Kept entries that lie one after another in the old package are
    // copied in one piece: a package of a thousand entries with one
    // replaced costs two copies, not a thousand.
    std::uint64_t run_start = 0;
    std::uint64_t run_length = 0;
    auto copy_run = [&]() {
        errno = 0;
        if (run_length > 0 && old_read && package_ok(package)) {
            old_read = copy_into_package(package, old_file, run_start, run_length);
            read_error = errno;
        }
        run_length = 0;
    };
    for (const edited_entry& entry : edit.entries) {
        if (!package_ok(package) || !old_read || !inputs_whole)
            break;
        if (entry.old != nullptr) {
            std::uint64_t size = entry_record_size(entry.old->name, entry.old->text2, entry.old->text3,
                                                   entry.old->data_size);
            if (run_length > 0 && entry.old->offset != run_start + run_length)
                copy_run();
            if (run_length == 0)
                run_start = entry.old->offset;
            table.push_back(static_cast<std::uint32_t>(package.position + run_length));
            run_length += size;
            continue;
        }
        copy_run();
        if (!old_read)
            break;
        table.push_back(write_entry_texts(package, entry.name, entry.text2, entry.text3));
        if (!write_entry_data(package, *entry.input, entry.input->length, copy_buffer.get()))
            inputs_whole = false;
    }
    copy_run();
    close_inputs();
    write_header_and_table(package, header, table);
    close_package(package);
    if (package.over_limit)
        error = "would pass the 4 GiB limit";
    else if (!package_ok(package))
        error = "cannot be written: " + errno_text(package.error);
    else if (!old_read)
        error = "cannot be read: " + errno_text(read_error);
    else if (!inputs_whole)
        error = "a new entry's data cannot be read whole";
    else
        return true;
    return false;
}
