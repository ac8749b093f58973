/*
 * Writes a package from kept and new entries in one pass: the header texts, the records in the
 * edit's order, then the header and the table of offsets gathered on the way. Refusals are settled
 * before anything is written. The package's own state, old_read and inputs_whole stop the loop on
 * a failure and are turned into one result after closing. The package is closed here on both ways
 * out; old_file is not.
 */
#include "package_edit.h"

#include "package_writer.h"
#include "page_buffer.h"

#include <algorithm>
#include <cerrno>

namespace {

edit_result refused_edit(const package_edit& edit)
{
    edit_result result;
    if (edit.entries.size() > DECLARED_COUNT_LIMIT || edit.declared > DECLARED_COUNT_LIMIT) {
        result.failure = edit_failure::too_many_entries;
        return result;
    }
    for (const std::string* text : {&edit.text1, &edit.text2})
        if ((result.problem = text_problem(*text)) != nullptr) {
            result.failure = edit_failure::header_text;
            return result;
        }
    for (const edited_entry& entry : edit.entries) {
        // Kept entries are copied as whole records, so their texts are not checked here.
        if (entry.old != nullptr)
            continue;
        for (const std::string* text : {&entry.name, &entry.text2, &entry.text3})
            if ((result.problem = text_problem(*text)) != nullptr) {
                result.failure = edit_failure::entry_text;
                result.name = text == &entry.name;
                return result;
            }
    }
    return result;
}

} // namespace

edit_result write_edited_package(package_stream& package, std::FILE* old_file, const package_edit& edit)
{
    edit_result result = refused_edit(edit);
    if (result.failure != edit_failure::none) {
        close_package(package);
        return result;
    }
    // refused_edit has held both counts to DECLARED_COUNT_LIMIT before this narrowing; 10 declared
    // with 12 entries gives 12.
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
        // Cleared so that a failed copy which sets no errno reports 0, not a stale code.
        errno = 0;
        if (run_length > 0 && old_read && package_ok(package)) {
            old_read = copy_into_package(package, old_file, run_start, run_length);
            read_error = old_read ? 0 : errno;
        }
        run_length = 0;
    };
    for (const edited_entry& entry : edit.entries) {
        if (!package_ok(package) || !old_read || !inputs_whole)
            break;
        if (entry.old != nullptr) {
            std::uint64_t size = entry_record_size(entry.old->name, entry.old->text2, entry.old->text3,
                                                   entry.old->data_size);
            // A record of 300 bytes at 500 and one of 200 at 800 form one run, as 500 + 300 is
            // 800; a next one at 1200 has the run copied first.
            if (run_length > 0 && entry.old->offset != run_start + run_length)
                copy_run();
            if (run_length == 0)
                run_start = entry.old->offset;
            // The pending run is not written yet, so its length is added: from position 1000 those
            // two records get offsets 1000 and 1300.
            table.push_back(static_cast<std::uint32_t>(package.position + run_length));
            run_length += size;
            continue;
        }
        // The pending run must be out before the new entry's texts, or the kept records would land
        // behind them and miss the offsets already in the table.
        copy_run();
        if (!old_read)
            break;
        input_file input;
        entry.open(input);
        table.push_back(write_entry_texts(package, entry.name, entry.text2, entry.text3));
        if (input.state != input_state::opened ||
            !write_entry_data(package, input, input.length, copy_buffer.get()))
            inputs_whole = false;
        close_input_file(input);
    }
    copy_run();
    write_header_and_table(package, header, table);
    close_package(package);
    // Output failures are tested first, so an old package or input also marked as failed does not
    // hide them.
    if (package.over_limit) {
        result.failure = edit_failure::over_limit;
    } else if (!package_ok(package)) {
        result.failure = edit_failure::write_failed;
        result.error = package.error;
    } else if (!old_read) {
        result.failure = edit_failure::old_unreadable;
        result.error = read_error;
    } else if (!inputs_whole) {
        result.failure = edit_failure::input_unreadable;
    }
    return result;
}
