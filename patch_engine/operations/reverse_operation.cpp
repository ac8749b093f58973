// reverse: the script that undoes a script, one section per target file:
// VER lines of the bytes the script leaves, then CHA lines of the bytes
// before it. Run before the script is applied, those come from the file;
// after, from the script's own VER lines, which hold them in every script
// that make writes.
#include "operation_support.h"

#include "verb_shell.h"
#include "patch_script_writer.h"
#include "printable.h"
#include "script_check.h"
#include "script_undo.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

struct reverse_run {
    const operation_context* context = nullptr;
    int status = exit_success;
};

void refuse(reverse_run& run, const script_target& target, const std::string& why, int status = exit_negative)
{
    std::fprintf(run.context->err, "patchscript: %s: %s\n", printable(target.path).c_str(), why.c_str());
    run.status = std::max(run.status, status);
}

void print_undo(reverse_run& run, const script_target& target, const byte_overlay& final, std::uint64_t present_end,
                const undo& made, const bytes_now& now, const char* note)
{
    std::FILE* out = run.context->out;
    if (note != nullptr)
        std::fputs(comment_line(note).c_str(), out);
    std::fputs(file_line(target.path).c_str(), out);
    line_sink sink;
    sink.stream = out;
    write_verify_lines(final, now, sink);
    write_change_lines(final, present_end, made, sink);
    sink.flush();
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
    std::uint64_t present_end = reader.size;
    bytes_before before = [&](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
        return read_target_in_order(reader, offset, bytes, count) == count;
    };
    bytes_now now;
    const char* note = nullptr;
    // A file that is not the one the script was made for is reversed as it
    // is: an undo made from its own bytes takes it back, wherever it came
    // from (apply --skip-identity).
    if (target.partly_applied) {
        // A run stopped part way: each changed byte is old or new, and the
        // VER lines give every old one (the check found them all).
        present_end = target.original.size;
        before = from_originals(target);
        now = [&](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
            return read_target_at(reader, offset, bytes, count);
        };
        note = "partly applied: the bytes put back are those its VER lines verified";
    } else if (!final.empty() && file_holds(reader, final)) {
        // Already applied: the bytes before come from the script, below the
        // original's end when make's header gives it.
        present_end = target.has_original ? target.original.size : UINT64_MAX;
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
        before = from_originals(target);
        note = "already applied: the bytes put back are those its VER lines verified";
    } else if (!target.failure.empty()) {
        close_target_reader(reader);
        refuse(run, target, "does not apply: " + target.failure);
        return;
    }
    undo made;
    undo_problem problem = gather_undo(final, present_end, before, made);
    if (problem == undo_problem::none)
        print_undo(run, target, final, present_end, made, now, note);
    close_target_reader(reader);
    if (problem == undo_problem::offset_too_large) {
        refuse(run, target, "a change above offset 7FFFFFFF cannot be undone");
    } else if (problem == undo_problem::unreadable) {
        char why[120];
        std::snprintf(why, sizeof why, "cannot be read at offset %08llx: no undo is printed for it",
                      static_cast<unsigned long long>(made.unreadable_at));
        refuse(run, target, why, exit_io_failed);
    }
}

} // namespace

int reverse_script(const operation_context& context)
{
    reverse_run run;
    run.context = &context;
    walk_options options;
    options.collect_originals = true;
    options.check_identity = true;
    options.label = patch_label(context);  // as the command line named it, not as -C made it
    walk_result walked = walk_script(context.patch, options);
    if (walked.how == script_walk::read_to_end) {
        // One comment piece of the reader holds the header; a longer name is left out.
        std::string name = printable(context.patch);
        std::string header = name.size() <= 200 ? "undoes " + name + ": made by patchscript reverse"
                                                 : "made by patchscript reverse";
        std::fputs(comment_line(header).c_str(), context.out);
        for (const auto& target : walked.targets)
            reverse_target(run, *target);
    }
    return report_walk(context, walked, run.status);
}
