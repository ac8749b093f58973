// The undo of a script's changes as VER and CHA lines: the bytes a
// script leaves, and the bytes before it, gathered from the target or from
// the script's own VER lines. reverse prints them for a script; a kit's
// reverse writes them into the undo kit's scripts.
#pragma once

#include "byte_overlay.h"
#include "script_check.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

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

enum class undo_problem { none, offset_too_large, unreadable };

// The bytes before the script under final's bytes below present_end, and
// where bytes were added past the end.
undo_problem gather_undo(const byte_overlay& final, std::uint64_t present_end, const bytes_before& before, undo& result);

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
void write_verify_lines(const byte_overlay& final, const bytes_now& now, line_sink& sink);

// The CHA lines that put the gathered bytes back.
void write_change_lines(const byte_overlay& final, std::uint64_t present_end, const undo& made, line_sink& sink);

// The first byte the script changes below present_end whose earlier value
// its VER lines do not give; present_end when they give them all.
std::uint64_t first_byte_not_verified(const script_target& target, const byte_overlay& final, std::uint64_t present_end);

// The bytes before the script as its VER lines give them; the caller has
// checked they give every one it asks for.
bytes_before from_originals(const script_target& target);

// The VER and CHA lines that undo target's sections, from the script's own
// VER lines (walked with collect_originals): the bytes it leaves verified,
// those before it put back below present_end. False, error saying why,
// where a VER line does not give a byte put back.
bool undo_lines_from_script(script_target& target, std::uint64_t present_end, std::string& verify_lines,
                            std::string& change_lines, std::string& error);
