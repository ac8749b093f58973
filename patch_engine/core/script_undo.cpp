#include "script_undo.h"

#include "patch_script_writer.h"

#include <algorithm>
#include <cstring>

namespace {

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

} // namespace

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

