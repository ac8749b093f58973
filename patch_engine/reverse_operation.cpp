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

// The bytes an undo puts back, gathered before any of its lines is made, so
// that a target whose bytes cannot all be had prints none of them.
struct undo {
    std::string before;  // the bytes of the CHA lines, in the order the lines come
    bool added = false;  // the script adds bytes past the end, which stay
    std::uint64_t added_from = 0;
    std::uint64_t unreadable_at = 0;  // where before could not be had
};

// The bytes the file holds now at [offset, offset + count), for a target
// left partly applied; how many it holds there.
using bytes_now = std::function<std::size_t(std::uint64_t offset, std::size_t count, unsigned char* bytes)>;

// Calls visit(offset, bytes, count) for each line of final's bytes, in order,
// until it returns false; false then.
template <typename Visit>
bool for_each_line(const byte_overlay& final, Visit visit)
{
    for (const auto& [offset, bytes] : final) {
        for (std::size_t done = 0; done < bytes.size(); done += BYTES_PER_LINE) {
            std::size_t count = std::min(BYTES_PER_LINE, bytes.size() - done);
            if (!visit(offset + done, reinterpret_cast<const unsigned char*>(bytes.data()) + done, count))
                return false;
        }
    }
    return true;
}

// How many of count bytes at offset lie below present_end: those a CHA line
// can put back; the rest were added past the end.
std::size_t bytes_present(std::uint64_t offset, std::size_t count, std::uint64_t present_end)
{
    return offset < present_end ? static_cast<std::size_t>(std::min<std::uint64_t>(count, present_end - offset)) : 0;
}

enum class undo_problem { none, offset_too_large, unreadable };

// The bytes before the script under final's bytes below present_end, and
// where bytes were added past the end.
undo_problem gather_undo(const byte_overlay& final, std::uint64_t present_end, const bytes_before& before, undo& result)
{
    std::size_t total = 0;
    for (const auto& [offset, bytes] : final)
        total += bytes_present(offset, bytes.size(), present_end);
    result.before.reserve(total);
    undo_problem problem = undo_problem::none;
    for_each_line(final, [&](std::uint64_t at, const unsigned char*, std::size_t count) {
        if (at > LARGEST_LINE_OFFSET) {
            problem = undo_problem::offset_too_large;
            return false;
        }
        std::size_t present = bytes_present(at, count, present_end);
        if (present > 0) {
            std::size_t place = result.before.size();
            result.before.resize(place + present);
            if (!before(at, present, reinterpret_cast<unsigned char*>(&result.before[place]))) {
                result.unreadable_at = at;
                problem = undo_problem::unreadable;
                return false;
            }
        }
        if (present < count && !result.added) {
            result.added = true;
            result.added_from = at + present;
        }
        return true;
    });
    return problem;
}

// Where the lines of an undo go: into a text kept whole, or into a stream,
// through a piece of text written out each time it fills, so that the
// lines of a long script never lie in memory all at once.
struct line_sink {
    std::string* text = nullptr;
    std::FILE* stream = nullptr;
    std::string piece;

    std::string& lines() { return text != nullptr ? *text : piece; }
    void line_done()
    {
        constexpr std::size_t piece_size = 64 * 1024;
        if (stream != nullptr && piece.size() >= piece_size)
            flush();
    }
    void flush()
    {
        if (stream != nullptr)
            std::fwrite(piece.data(), 1, piece.size(), stream);
        piece.clear();
    }
};

// The VER lines of the bytes the script leaves, or, with now, of the bytes
// the file holds there now.
void write_verify_lines(const byte_overlay& final, const bytes_now& now, line_sink& sink)
{
    unsigned char held[BYTES_PER_LINE];
    for_each_line(final, [&](std::uint64_t at, const unsigned char* bytes, std::size_t count) {
        if (!now)
            append_verify_line(sink.lines(), at, bytes, count);
        else if (std::size_t got = now(at, count, held); got > 0)
            append_verify_line(sink.lines(), at, held, got);
        sink.line_done();
        return true;
    });
}

// The CHA lines that put the gathered bytes back.
void write_change_lines(const byte_overlay& final, std::uint64_t present_end, const undo& made, line_sink& sink)
{
    std::size_t place = 0;
    for_each_line(final, [&](std::uint64_t at, const unsigned char*, std::size_t count) {
        if (std::size_t present = bytes_present(at, count, present_end); present > 0) {
            append_change_line(sink.lines(), at, reinterpret_cast<const unsigned char*>(made.before.data()) + place,
                               present);
            place += present;
            sink.line_done();
        }
        return true;
    });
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
    if (gather_undo(final, present_end, from_originals(target), made) != undo_problem::none) {
        error = "a change above offset 7FFFFFFF cannot be undone";
        return false;
    }
    // The two texts run to megabytes; room made once spares copying them
    // over and over as they grow. "VER 0000102a " and a line feed a line.
    constexpr std::size_t line_frame = 4 + 8 + 1 + 1;
    std::size_t size = 0;
    for (const auto& [offset, bytes] : final)
        size += (bytes.size() + BYTES_PER_LINE - 1) / BYTES_PER_LINE * line_frame + 2 * bytes.size();
    verify_lines.reserve(size);
    change_lines.reserve(size);
    line_sink verify_sink;
    verify_sink.text = &verify_lines;
    write_verify_lines(final, nullptr, verify_sink);
    line_sink change_sink;
    change_sink.text = &change_lines;
    write_change_lines(final, present_end, made, change_sink);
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
