// reverse: the script that undoes a script, one section per target file:
// VER lines of the bytes the script leaves, then CHA lines of the bytes
// before it. Run before the script is applied, those come from the file;
// after, from the script's own VER lines, which hold them in every script
// that make writes.
#include "patch_operations.h"

#include "verb_shell.h"
#include "patch_script_writer.h"
#include "printable.h"
#include "script_check.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// The bytes before the script at [offset, offset + count); false when they
// cannot be had.
using bytes_before = std::function<bool(std::uint64_t offset, std::size_t count, unsigned char* bytes)>;

struct undo {
    std::string verify_lines;  // printed first, then the change lines
    std::string change_lines;
    bool added = false;          // the script adds bytes past the end, which stay
    std::uint64_t added_from = 0;
};

// The bytes the file holds now at [offset, offset + count), for a target
// left partly applied; how many it holds there.
using bytes_now = std::function<std::size_t(std::uint64_t offset, std::size_t count, unsigned char* bytes)>;

// Room for the lines of final's bytes, made once: the two texts run to
// megabytes, and growing them by doubling would copy them over and over.
void reserve_lines(const byte_overlay& final, undo& result)
{
    // "VER 0000102a " and a line feed; offsets above 8 digits are rare.
    constexpr std::size_t line_frame = 4 + 8 + 1 + 1;
    std::size_t size = 0;
    for (const auto& [offset, bytes] : final)
        size += (bytes.size() + BYTES_PER_LINE - 1) / BYTES_PER_LINE * line_frame + 2 * bytes.size();
    result.verify_lines.reserve(size);
    result.change_lines.reserve(size);
}

// The undo lines of the bytes the script leaves (or, with now, of the bytes
// the file holds there now); bytes from present_end on were added past the
// end. False when a line would start above 7FFFFFFF.
bool undo_lines(const byte_overlay& final, std::uint64_t present_end, const bytes_before& before, undo& result,
                const bytes_now& now = nullptr)
{
    std::string& verify_lines = result.verify_lines;
    std::string& change_lines = result.change_lines;
    unsigned char earlier[BYTES_PER_LINE];
    unsigned char held[BYTES_PER_LINE];
    reserve_lines(final, result);
    for (const auto& [offset, bytes] : final) {
        for (std::size_t done = 0; done < bytes.size(); done += BYTES_PER_LINE) {
            std::size_t count = std::min(BYTES_PER_LINE, bytes.size() - done);
            std::uint64_t at = offset + done;
            if (at > LARGEST_LINE_OFFSET)
                return false;
            if (!now) {
                append_verify_line(verify_lines, at, reinterpret_cast<const unsigned char*>(bytes.data()) + done,
                                   count);
            } else if (std::size_t got = now(at, count, held); got > 0) {
                append_verify_line(verify_lines, at, held, got);
            }
            std::size_t present =
                at < present_end ? static_cast<std::size_t>(std::min<std::uint64_t>(count, present_end - at)) : 0;
            if (present > 0 && before(at, present, earlier))
                append_change_line(change_lines, at, earlier, present);
            if (present < count && !result.added) {
                result.added = true;
                result.added_from = at + present;
            }
        }
    }
    return true;
}

// The first byte the script changes below present_end whose earlier value
// its VER lines do not give; present_end when they give them all.
std::uint64_t first_byte_not_verified(const script_target& target, const byte_overlay& final, std::uint64_t present_end)
{
    for (const auto& [offset, bytes] : final) {
        if (offset >= present_end)
            break;
        auto count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), present_end - offset));
        std::uint64_t missing = first_offset_not_held(target.originals, offset, count);
        if (missing < offset + count)
            return missing;
    }
    return present_end;
}

// The bytes before the script as its VER lines give them; the caller has
// checked they give every one it asks for.
bytes_before from_originals(const script_target& target)
{
    return [&target](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
        std::memset(bytes, 0, count);
        overlay_apply(target.originals, offset, count, bytes);
        return true;
    };
}

struct reverse_run {
    const operation_context* context = nullptr;
    int status = exit_success;
};

void refuse(reverse_run& run, const script_target& target, const std::string& why)
{
    std::fprintf(run.context->err, "patchscript: %s: %s\n", printable(target.path).c_str(), why.c_str());
    run.status = exit_negative;
}

void print_undo(reverse_run& run, const script_target& target, const undo& made, const char* note)
{
    std::FILE* out = run.context->out;
    if (note != nullptr)
        std::fputs(comment_line(note).c_str(), out);
    std::fputs(file_line(target.path).c_str(), out);
    std::fwrite(made.verify_lines.data(), 1, made.verify_lines.size(), out);
    std::fwrite(made.change_lines.data(), 1, made.change_lines.size(), out);
    if (made.added) {
        char text[120];
        std::snprintf(text, sizeof text, "bytes from offset %08llx on are added past the end and stay",
                      static_cast<unsigned long long>(made.added_from));
        std::fputs(comment_line(text).c_str(), out);
        std::fprintf(run.context->err, "patchscript: %s: %s; patch cannot shorten a file\n",
                     printable(target.path).c_str(), text);
    }
}

void reverse_target(reverse_run& run, script_target& target)
{
    if (!target.opened) {
        refuse(run, target, "cannot be opened");
        return;
    }
    target_reader reader;
    // Still the file the walk read, where the system tells files apart.
    if (!open_target_reader(target.path, file_access::read, reader) ||
        (target.identity.known && !same_file(reader.identity, target.identity))) {
        close_target_reader(reader);
        refuse(run, target, "cannot be opened");
        return;
    }
    const byte_overlay& final = final_bytes(target);
    undo made;
    const char* note = nullptr;
    bool fits = true;
    // A file that is not the one the script was made for is reversed as it
    // is: an undo made from its own bytes takes it back, wherever it came
    // from (apply --skip-identity).
    if (target.partly_applied) {
        // A run stopped part way: each changed byte is old or new, and the
        // VER lines give every old one (the check found them all).
        fits = undo_lines(final, target.original.size, from_originals(target), made,
                          [&](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
            return read_target_at(reader, offset, bytes, count);
        });
        note = "partly applied: the bytes put back are those its VER lines verified";
    } else if (!final.empty() && file_holds(reader, final)) {
        // Already applied: the bytes before come from the script, below the
        // original's end when make's header gives it.
        std::uint64_t present_end = target.has_original ? target.original.size : UINT64_MAX;
        std::uint64_t missing = first_byte_not_verified(target, final, present_end);
        if (missing != present_end) {
            char why[200];
            std::snprintf(why, sizeof why,
                          "is already patched, and no VER line gives the byte at offset %08llx before the "
                          "script changes it: reverse the script before it is applied",
                          static_cast<unsigned long long>(missing));
            close_target_reader(reader);
            refuse(run, target, why);
            return;
        }
        fits = undo_lines(final, present_end, from_originals(target), made);
        note = "already applied: the bytes put back are those its VER lines verified";
    } else if (target.failure.empty()) {
        fits = undo_lines(final, reader.size, [&](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
            return read_target_in_order(reader, offset, bytes, count) == count;
        }, made);
    } else {
        close_target_reader(reader);
        refuse(run, target, "does not apply: " + target.failure);
        return;
    }
    close_target_reader(reader);
    if (!fits) {
        refuse(run, target, "a change above offset 7FFFFFFF cannot be undone");
        return;
    }
    print_undo(run, target, made, note);
}

} // namespace

bool undo_lines_from_script(script_target& target, std::uint64_t present_end, std::string& verify_lines,
                            std::string& change_lines, std::string& error)
{
    const byte_overlay& final = final_bytes(target);
    std::uint64_t missing = first_byte_not_verified(target, final, present_end);
    if (missing != present_end) {
        char why[120];
        std::snprintf(why, sizeof why, "no VER line gives the byte at offset %08llx before the change",
                      static_cast<unsigned long long>(missing));
        error = why;
        return false;
    }
    undo made;
    if (!undo_lines(final, present_end, from_originals(target), made)) {
        error = "a change above offset 7FFFFFFF cannot be undone";
        return false;
    }
    verify_lines = std::move(made.verify_lines);
    change_lines = std::move(made.change_lines);
    return true;
}

int reverse_script(const operation_context& context)
{
    reverse_run run;
    run.context = &context;
    walk_options options;
    options.collect_originals = true;
    options.check_identity = true;
    walk_result walked = walk_script(context.first, options);
    if (walked.how == script_walk::read_to_end) {
        // One comment piece of the reader holds the header; a longer name is left out.
        std::string name = printable(context.first);
        std::string header = name.size() <= 200 ? "undoes " + name + ": made by patchscript reverse"
                                                 : "made by patchscript reverse";
        std::fputs(comment_line(header).c_str(), context.out);
        for (const auto& target : walked.targets)
            reverse_target(run, *target);
    }
    return report_walk(context, walked, run.status);
}
