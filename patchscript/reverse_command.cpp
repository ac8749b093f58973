// reverse: run before a script is applied, the script that undoes it: VER
// lines of the bytes the script will have written, then CHA lines of the
// bytes there today.
#include "commands.h"

#include "exit_status.h"
#include "patch_script_writer.h"
#include "script_check.h"

#include <algorithm>
#include <cstring>

namespace {

// Null means the section can be undone. The undo takes its CHA bytes from the target as it is
// today, so the other outcomes are refused: those bytes are gone already, are not what the script
// expects, or are out of reach.
const char* refusal_of(const target_section& section)
{
    switch (section.outcome) {
    case section_outcome::applies:
        return nullptr;
    case section_outcome::already_applied:
        return "is already patched: reverse reads the bytes before the script changes them";
    case section_outcome::does_not_apply:
        return "does not apply";
    case section_outcome::cannot_be_opened:
        return "cannot be opened";
    }
    return nullptr;
}

// The undo section, or "" when a line would start above 7FFFFFFF.
std::string undo_section(target_section& section, bool& added, std::uint64_t& added_from)
{
    // Kept apart so that all VER lines of the undo stand ahead of its first CHA line, although
    // both are built in one pass over the written runs.
    std::string verify_lines;
    std::string change_lines;
    unsigned char today[BYTES_PER_LINE];
    target_window window;
    added = false;
    for (const auto& [offset, bytes] : section.written) {
        // A run can be longer than a line holds: if a line held 16 bytes, a run of 40 would become
        // lines of 16, 16 and 8.
        for (std::size_t done = 0; done < bytes.size(); done += BYTES_PER_LINE) {
            std::size_t count = std::min(BYTES_PER_LINE, bytes.size() - done);
            std::uint64_t at = offset + done;
            if (at > LARGEST_LINE_OFFSET)
                return "";
            verify_lines += verify_line(at, reinterpret_cast<const unsigned char*>(bytes.data()) + done, count);
            // How many of the line's bytes the target has today. With a size of 100, a line of 16
            // at 96 has 4 present, so the CHA line carries 4 and added_from becomes 100; a line at
            // 112 has none. Testing at first keeps the unsigned subtraction from wrapping.
            std::size_t present = at < section.size ? static_cast<std::size_t>(std::min<std::uint64_t>(count, section.size - at)) : 0;
            if (present > 0 && read_target_in_order(section, window, at, today, present) == present)
                change_lines += change_line(at, today, present);
            if (present < count && !added) {
                added = true;
                added_from = at + present;
            }
        }
    }
    return file_line(section.path) + verify_lines + change_lines;
}

} // namespace

int reverse_script(const command_context& context)
{
    int status = exit_success;
    std::fprintf(context.out, "; undoes %s: made by patchscript reverse before it was applied\n",
                 context.first.c_str());
    // A refused section ends only its own callback: the walk goes on, the undo sections of other
    // targets are still printed, and status keeps exit_refused.
    walk_result walked = walk_script(context.first, [&](target_section& section) {
        if (const char* refusal = refusal_of(section)) {
            std::fprintf(context.err, "patchscript: %s: %s%s%s\n", section.path.c_str(), refusal,
                         section.report.empty() ? "" : ": ", section.report.c_str());
            status = exit_refused;
            return;
        }
        bool added = false;
        std::uint64_t added_from = 0;
        std::string undo = undo_section(section, added, added_from);
        if (undo.empty()) {
            std::fprintf(context.err, "patchscript: %s: a change above offset 7FFFFFFF cannot be undone\n",
                         section.path.c_str());
            status = exit_refused;
            return;
        }
        std::fputs(undo.c_str(), context.out);
        // Not a refusal: status stays as it was, and the limit is told both in the script, as a
        // comment, and on err.
        if (added) {
            char note[120];
            std::snprintf(note, sizeof note, "bytes from offset %08llx on are added past the end and stay",
                          static_cast<unsigned long long>(added_from));
            std::fputs(comment_line(note).c_str(), context.out);
            std::fprintf(context.err, "patchscript: %s: %s; patch cannot shorten a file\n", section.path.c_str(), note);
        }
    });
    if (walked.how != script_walk::read_to_end) {
        std::fprintf(context.err, "patchscript: %s\n", walked.error.c_str());
        return exit_bad_script;
    }
    return status;
}
