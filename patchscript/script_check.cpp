/*
 * Replays a script's VER and CHA lines in memory over each target it names, with the target open
 * for reading only. walk_script goes line by line: a FILE line finishes the section before it and
 * opens the next, while VER and CHA lines go to carry_out, which adds changes to the section's
 * overlay and compares checks with the file as that overlay would leave it. finish_section then
 * settles the outcome, hands the section to the caller and closes the file. One target_section is
 * used again for each FILE line, so a caller must take what it needs during the callback.
 */
#include "script_check.h"

#include "command_parser.h"
#include "dos_path.h"
#include "large_file.h"
#include "patch_script.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

void open_section(target_section& section, std::string_view path)
{
    // Assigning a fresh section drops the old FILE pointer without closing it, so the section
    // before must have gone through finish_section. An empty path, a failed open or anything but a
    // regular file leaves file null, which finish_section turns into cannot_be_opened.
    section = target_section();
    section.path = std::string(path);
    if (path.empty())
        return;
    section.file = fopen_dos_path(section.path, "rb");
    if (section.file == nullptr)
        return;
    std::setvbuf(section.file, nullptr, _IONBF, 0);  // reads are positioned, and the window buffers
    std::int64_t size = -1;
    if (!stream_is_regular_file(section.file) || !seek_end(section.file) || (size = current_position(section.file)) < 0) {
        std::fclose(section.file);
        section.file = nullptr;
        return;
    }
    section.size = static_cast<std::uint64_t>(size);
}

void fail_section(target_section& section, const std::string& report)
{
    section.failed = true;
    section.report = report;
}

void verify(target_section& section, std::uint64_t offset, const unsigned char* expected, std::size_t count)
{
    unsigned char found[PATCH_LINE_BUFFER_SIZE / 2];
    std::size_t got = read_target_at(section, offset, found, count);
    // Changes past the end lengthen the file; the hole before them reads 0.
    std::uint64_t written_end = section.written.empty()
                                    ? 0
                                    : section.written.rbegin()->first + section.written.rbegin()->second.size();
    // A byte comes from the overlay first, then from the file, then as 0 from the hole. With a
    // target of 10 bytes and a change of 2 bytes at 20, written_end is 22: a VER at 12 sees 0, one
    // at 22 finds the file too short.
    for (std::size_t k = 0; k < count; ++k) {
        unsigned char byte = k < got ? found[k] : 0;
        bool present = overlay_byte(section.written, offset + k, byte) || k < got || offset + k < written_end;
        if (!present) {
            fail_section(section, "File too short.");
            return;
        }
        if (byte != expected[k]) {
            char message[80];
            std::snprintf(message, sizeof message, "Mismatch at offset %08llx: expected %02x, was %02x.",
                          static_cast<unsigned long long>(offset + k), expected[k], byte);
            fail_section(section, message);
            return;
        }
    }
}

void carry_out(target_section& section, const patch_command& command)
{
    unsigned char bytes[PATCH_LINE_BUFFER_SIZE / 2];
    std::size_t count = decode_byte_string(command.bytes, bytes);
    if (command.offset < 0) {
        // The report of the first failure stands; a later one does not replace it.
        if (!section.failed)
            fail_section(section, "Negative offset " + std::string(command.offset_text) + ".");
        return;
    }
    auto offset = static_cast<std::uint64_t>(command.offset);
    // Every change counts for "already applied"; only those before a failure
    // count for what later VER lines would see, and a failed section checks
    // no more.
    if (command.change)
        overlay_write(section.written, offset, bytes, count);
    else if (!section.failed)
        verify(section, offset, bytes, count);
}

bool every_change_present(target_section& section)
{
    // Without this a section of VER lines alone would pass as already applied, having no change to
    // miss.
    if (section.written.empty())
        return false;
    unsigned char found[4096];
    target_window window;
    for (const auto& [offset, bytes] : section.written) {
        for (std::size_t done = 0; done < bytes.size();) {
            std::size_t count = bytes.size() - done < sizeof found ? bytes.size() - done : sizeof found;
            if (read_target_in_order(section, window, offset + done, found, count) != count ||
                std::memcmp(found, bytes.data() + done, count) != 0)
                return false;
            done += count;
        }
    }
    return true;
}

void finish_section(target_section& section, const std::function<void(target_section&)>& finish)
{
    // The changes are looked for before failed is asked: once a script is applied, its VER lines
    // usually no longer match, and such a target is already applied, not a mismatch.
    if (section.file == nullptr)
        section.outcome = section_outcome::cannot_be_opened;
    else if (every_change_present(section))
        section.outcome = section_outcome::already_applied;
    else
        section.outcome = section.failed ? section_outcome::does_not_apply : section_outcome::applies;
    finish(section);
    if (section.file != nullptr)
        std::fclose(section.file);
    section.file = nullptr;
}

} // namespace

std::size_t read_target_at(target_section& section, std::uint64_t offset, unsigned char* bytes, std::size_t count)
{
    if (section.file == nullptr || offset >= section.size)
        return 0;
    return read_at(section.file, offset, bytes, count);
}

std::size_t read_target_in_order(target_section& section, target_window& window, std::uint64_t offset,
                                 unsigned char* bytes, std::size_t count)
{
    constexpr std::size_t window_size = 1024 * 1024;
    if (count > window_size)
        return read_target_at(section, offset, bytes, count);
    // A request not wholly inside the window moves it to start at offset. Filled from 100, a full
    // window ends at 1048676, so 16 bytes at 5000 cost no read, while 16 at 1048670 reach past it
    // and are read anew. The window does not record its target, so each target needs its own.
    if (offset < window.start || offset + count > window.start + window.length) {
        if (!window.bytes)
            window.bytes.reset(new unsigned char[window_size]);
        window.start = offset;
        window.length = read_target_at(section, offset, window.bytes.get(), window_size);
    }
    std::uint64_t end = window.start + window.length;
    std::size_t got = offset >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(count, end - offset));
    std::memcpy(bytes, window.bytes.get() + (offset - window.start), got);
    return got;
}

walk_result walk_script(const std::string& script_path, const std::function<void(target_section&)>& finish)
{
    walk_result result;
    patch_script script;
    if (!open_patch_script(script, script_path.c_str())) {
        result.how = script_walk::cannot_be_read;
        result.error = script_path + ": the script cannot be opened";
        return result;
    }
    char line[PATCH_LINE_BUFFER_SIZE];
    target_section section;
    bool in_section = false;
    while (read_patch_line(script, line, sizeof line) > 0 && script.read_error == 0) {
        patch_command command = parse_command_line(line);
        if (command.kind == command_kind::unknown) {
            // An unknown command ends the walk, and the section it stands in is not finished,
            // though earlier ones have been handed over already.
            result.how = script_walk::unknown_command;
            result.error = script_path + ": unknown command " + std::string(command.command);
            break;
        }
        if (command.kind == command_kind::file) {
            if (in_section)
                finish_section(section, finish);
            open_section(section, command.path);
            in_section = true;
        } else if (in_section && section.file != nullptr &&
                   (command.kind == command_kind::verify || command.kind == command_kind::change)) {
            carry_out(section, command);
        }
    }
    if (result.how == script_walk::read_to_end && script.read_error != 0) {
        result.how = script_walk::cannot_be_read;
        result.error = script_path + ": the script cannot be read: " +
                       script_read_problem(script);
    }
    // No FILE line follows the last section, so it is finished here; after a walk that broke off,
    // its file is only closed.
    if (result.how == script_walk::read_to_end && in_section)
        finish_section(section, finish);
    else if (section.file != nullptr)
        std::fclose(section.file);
    close_patch_script(script);
    return result;
}
