// Reads a VCDIFF patch window by window: the window's header, its three
// sections (each decoded from LZMA where xdelta3 compressed it), then the
// instructions, which make the window and send it on to the result a piece
// at a time (result_stream), so a window of gigabytes costs a piece of
// memory; its Adler-32 is taken as it goes and checked at its end. Every
// length is checked against what exists before anything is made room for,
// and no window goes past the result's limit.
#include "vcdiff_patch.h"

#include "adler32.h"
#include "result_stream.h"
#include "xz_sections.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// NOOP is 0 so that a default instruction does nothing: a code table entry that holds one
// instruction leaves its second as NOOP, and make_window skips it.
enum instruction_type : unsigned char { NOOP = 0, ADD = 1, RUN = 2, COPY = 3 };

struct instruction {
    unsigned char type = NOOP;
    unsigned char size = 0;  // 0: the size follows in the instruction section
    unsigned char mode = 0;
};

struct code_entry {
    instruction first;
    instruction second;
};

// The default code table, every entry one or two instructions.
std::array<code_entry, 256> make_default_code_table()
{
    // The loops below fill all 256 codes without gap or overlap: 0 is RUN, 1 to 18 ADD, 19 to 162
    // COPY, 163 to 246 an ADD then a COPY, 247 to 255 a COPY then an ADD. The order is fixed by
    // the format, so an index moved by one would misread every patch.
    std::array<code_entry, 256> table{};
    table[0].first = {RUN, 0, 0};
    for (int size = 0; size <= 17; ++size)
        table[1 + size].first = {ADD, static_cast<unsigned char>(size), 0};
    // Sixteen codes for each address mode: the first takes its size from the instruction section,
    // the other fifteen hold sizes 4 to 18. COPY of size 6 in mode 2 is 19 + 32 + 3 = 54.
    for (int mode = 0; mode <= 8; ++mode) {
        table[19 + 16 * mode].first = {COPY, 0, static_cast<unsigned char>(mode)};
        for (int size = 4; size <= 18; ++size)
            table[19 + 16 * mode + size - 3].first = {COPY, static_cast<unsigned char>(size),
                                                      static_cast<unsigned char>(mode)};
    }
    // Twelve codes for each mode, four ADD sizes by three COPY sizes. ADD 2 then COPY 5 in mode 1
    // is 163 + 12 + 3 + 1 = 179.
    for (int mode = 0; mode <= 5; ++mode)
        for (int add = 1; add <= 4; ++add)
            for (int copy = 4; copy <= 6; ++copy)
                table[163 + 12 * mode + 3 * (add - 1) + copy - 4] = {
                    {ADD, static_cast<unsigned char>(add), 0},
                    {COPY, static_cast<unsigned char>(copy), static_cast<unsigned char>(mode)}};
    // The modes of the same cache pair only with a COPY of 4, so four codes for each mode are
    // enough: ADD 3 then COPY 4 in mode 7 is 235 + 4 + 2 = 241.
    for (int mode = 6; mode <= 8; ++mode)
        for (int add = 1; add <= 4; ++add)
            table[235 + 4 * (mode - 6) + add - 1] = {{ADD, static_cast<unsigned char>(add), 0},
                                                      {COPY, 4, static_cast<unsigned char>(mode)}};
    for (int mode = 0; mode <= 8; ++mode)
        table[247 + mode] = {{COPY, 4, static_cast<unsigned char>(mode)}, {ADD, 1, 0}};
    return table;
}

const std::array<code_entry, 256>& default_code_table()
{
    // Built at the first call and shared by every reader after it; nothing may write to it.
    static const std::array<code_entry, 256> table = make_default_code_table();
    return table;
}

// xdelta3's ids of its secondary compressors.
constexpr int SECONDARY_DJW = 1;
constexpr int SECONDARY_LZMA = 2;
constexpr int SECONDARY_FGK = 16;

// The patch read front to back through a buffer.
class patch_cursor {
public:
    explicit patch_cursor(const delta_io& io) : io_(io), buffer_(64 * 1024) {}

    // position_ is already past the whole buffer, so what is still unread in it is taken off: with
    // 65536 bytes buffered and 10 of them used, 65536 - 65526 = 10.
    std::uint64_t offset() const { return position_ - (filled_ - at_); }
    // Also true where the read of more bytes failed, so a caller that stops here must ask failed()
    // before it takes this for the patch's end.
    bool at_end() { return at_ == filled_ && !fill(); }
    bool failed() const { return failed_; }
    std::uint64_t left() const { return io_.patch_size - offset(); }

    bool byte(unsigned char& value)
    {
        if (at_ == filled_ && !fill())
            return false;
        value = buffer_[at_++];
        return true;
    }

    // On false some of the bytes may already be copied and consumed; the cursor can't be wound
    // back, and the callers give up on the patch.
    bool bytes(unsigned char* to, std::size_t count)
    {
        while (count > 0) {
            if (at_ == filled_ && !fill())
                return false;
            std::size_t piece = std::min(count, filled_ - at_);
            std::memcpy(to, buffer_.data() + at_, piece);
            at_ += piece;
            to += piece;
            count -= piece;
        }
        return true;
    }

private:
    // Called only when the buffer is used up, since it overwrites it from the start. False means
    // the end of the patch or a failed read, and failed_ tells the two apart.
    bool fill()
    {
        if (position_ >= io_.patch_size)
            return false;
        auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), io_.patch_size - position_));
        std::size_t got = io_.read_patch(position_, wanted, buffer_.data());
        // wanted never reaches past patch_size, so a short count is a failure of the reader and
        // not the patch's end.
        if (got != wanted) {
            failed_ = true;
            return false;
        }
        position_ += got;
        at_ = 0;
        filled_ = got;
        return true;
    }

    const delta_io& io_;
    std::vector<unsigned char> buffer_;
    std::uint64_t position_ = 0;  // of the patch, after what the buffer holds
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
    bool failed_ = false;
};

// A section in memory, read front to back.
struct section_cursor {
    // Both point into a vector owned elsewhere, which must not be resized while the cursor is in
    // use.
    const unsigned char* at;
    const unsigned char* end;
    bool empty() const { return at == end; }
};

// A base-128 integer, big-endian, the high bit set on all bytes but the
// last; false where it runs past 64 bits.
template <typename next_byte>
bool read_integer(next_byte&& next, std::uint64_t& value, bool& too_large)
{
    value = 0;
    too_large = false;
    for (;;) {
        unsigned char byte;
        if (!next(byte))
            return false;
        // Seven more bits fit only while value is below 2^57; past that the shift would drop its
        // top bits without a sign. The test comes after the next byte is read, so an integer that
        // ends in time is not refused.
        if (value >> 57 != 0) {
            too_large = true;
            return false;
        }
        // The bytes 81 00 give 1, then 1 << 7 | 0 = 128; the clear high bit of the second ends it.
        value = value << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return true;
    }
}

// The same, from a section in memory.
bool section_integer(section_cursor& cursor, std::uint64_t& value, bool& too_large)
{
    return read_integer(
        [&cursor](unsigned char& byte) {
            if (cursor.empty())
                return false;
            byte = *cursor.at++;
            return true;
        },
        value, too_large);
}

std::string hex32(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// Reads one patch, once. The methods return false at the first trouble and leave its cause in
// failed_io_, cut_short_, why_ or the cursor's failed(); read alone turns these into an outcome,
// so a new way to fail must set one of them.
class vcdiff_reader {
public:
    explicit vcdiff_reader(const delta_io& io) : io_(io), patch_(io) {}

    delta_outcome read(std::string& why)
    {
        bool read = read_header() && read_windows();
        if (read)
            return delta_outcome::done;
        // Asked first, because a failed read can look like a damaged or short patch further on;
        // why is left untouched then, as the fault isn't the patch's.
        if (patch_.failed() || failed_io_)
            return delta_outcome::failed_io;
        why = cut_short_ ? std::string("the VCDIFF patch is cut short in ") +
                               (window_ == 0 ? "its header" : "window " + std::to_string(window_))
                         : why_;
        return delta_outcome::refused;
    }

private:
    std::string where() const
    {
        return window_ == 0 ? "its header " : "window " + std::to_string(window_) + " ";
    }

    // Returns false so that a check can end with return damaged(...). The text follows where(),
    // which ends in a space, so it has to read on from "window 3 ".
    bool damaged(const std::string& what)
    {
        why_ = "the VCDIFF patch is damaged: " + where() + what;
        return false;
    }

    // For a patch that may be sound but can't be used here: the words go out as they are, without
    // "damaged" or the place.
    bool refused(const std::string& what)
    {
        why_ = what;
        return false;
    }

    // A false from the patch cursor: cut short where the patch ended.
    bool short_read()
    {
        cut_short_ = !patch_.failed();
        return false;
    }

    bool patch_byte(unsigned char& value) { return patch_.byte(value) || short_read(); }

    bool patch_integer(std::uint64_t& value)
    {
        bool too_large = false;
        // Goes to the cursor itself and not through patch_byte, so that the cause is set in one
        // place below: an integer too large is damage, anything else is a short or failed read.
        if (read_integer([this](unsigned char& byte) { return patch_.byte(byte); }, value, too_large))
            return true;
        return too_large ? damaged("holds an integer past 64 bits") : short_read();
    }

    bool read_header()
    {
        unsigned char magic[4];
        if (!patch_.bytes(magic, 4))
            return short_read();
        if (magic[0] != 0xD6 || magic[1] != 0xC3 || magic[2] != 0xC4)
            return damaged("does not begin with D6 C3 C4");
        if (magic[3] != 0)
            return refused("it is VCDIFF version " + std::to_string(magic[3]) + ", and only version 0 is read");
        unsigned char indicator;
        if (!patch_byte(indicator))
            return false;
        // Three bits are known: 1 names a secondary compressor, 2 brings a code table, 4 an
        // application header. Any other could announce fields that this reader would take for the
        // first window.
        if ((indicator & ~7) != 0)
            return damaged("has indicator bits no VCDIFF decoder knows");
        if ((indicator & 1) != 0) {
            unsigned char id;
            if (!patch_byte(id))
                return false;
            if (id != SECONDARY_DJW && id != SECONDARY_LZMA && id != SECONDARY_FGK)
                return refused("it names secondary compressor " + std::to_string(id) +
                               ", which is none of xdelta3's (DJW 1, LZMA 2, FGK 16)");
            // DJW and FGK pass here, and read_section refuses them at the first section that is
            // really compressed: a patch that names one and compresses nothing is still read.
            secondary_ = id;
        }
        if ((indicator & 2) != 0)
            return refused("it carries an application code table, which xdelta3 never writes and no import reads");
        if ((indicator & 4) != 0) {
            std::uint64_t length;
            if (!patch_integer(length))
                return false;
            // Tested before the skipping starts, so a declared length of gigabytes in a small
            // patch ends at once as cut short.
            if (length > patch_.left())
                return short_read();
            std::vector<unsigned char> skipped(static_cast<std::size_t>(std::min<std::uint64_t>(length, 4096)));
            while (length > 0) {
                // A header of 10000 bytes is skipped as 4096, 4096 and 1808. One of length 0 makes
                // an empty buffer, but then the loop doesn't run.
                auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, skipped.size()));
                if (!patch_.bytes(skipped.data(), piece))
                    return short_read();
                length -= piece;
            }
        }
        return true;
    }

    bool read_windows()
    {
        // A patch that ends right after its header has no window and succeeds with nothing made.
        while (!patch_.at_end()) {
            ++window_;
            if (!read_window())
                return false;
        }
        // at_end() is true after a failed read as well; without this, a patch whose reading broke
        // off between two windows would pass as complete.
        return !patch_.failed();
    }

    // The most bytes a section may hold in a window of window_length: the
    // bytes added can be no more than the window; an instruction or an
    // address takes at most 11 bytes for a byte made.
    static std::uint64_t section_bound(int kind, std::uint64_t window_length)
    {
        return kind == 0 ? window_length : 11 * window_length + 11;
    }

    bool read_window()
    {
        unsigned char indicator;
        if (!patch_byte(indicator))
            return false;
        // Bits 1 and 2 choose the segment's origin, the original or the result, and can't both be
        // set; bit 4 says an Adler-32 follows.
        if ((indicator & ~7) != 0 || (indicator & 3) == 3)
            return damaged("has indicator bits no VCDIFF decoder knows");
        from_source_ = (indicator & 1) != 0;
        from_result_ = (indicator & 2) != 0;
        segment_length_ = 0;
        segment_position_ = 0;
        if (from_source_ || from_result_) {
            if (!patch_integer(segment_length_) || !patch_integer(segment_position_))
                return false;
            // A segment of the result may only cover earlier windows: result_size_ rises once a
            // window is flushed and checked, so read_result is asked only for bytes already
            // appended.
            std::uint64_t size = from_source_ ? io_.source_size : result_size_;
            // Position first, then length against what is left after it: the sum of the two could
            // wrap round 64 bits and seem to fit.
            if (segment_position_ > size || segment_length_ > size - segment_position_)
                return damaged("copies from bytes " + std::to_string(segment_position_) + " to " +
                               std::to_string(segment_position_ + segment_length_) + " of the " +
                               (from_source_ ? "original, which has " + std::to_string(size)
                                             : "result, of which " + std::to_string(size) + " are made"));
        }
        std::uint64_t delta_length;
        if (!patch_integer(delta_length))
            return false;
        // delta_length counts from here, just after its own field.
        std::uint64_t delta_start = patch_.offset();
        std::uint64_t window_length;
        if (!patch_integer(window_length))
            return false;
        // The room left is worked out by subtraction, as result_size_ + window_length could
        // overflow; std::min keeps the room at 0 and not below it.
        if (window_length > io_.largest_result - std::min(result_size_, io_.largest_result))
            return refused("its window " + std::to_string(window_) + " makes the result longer than the " +
                           std::to_string(io_.largest_result) + " bytes a patch script reaches");
        unsigned char compressed;
        if (!patch_byte(compressed))
            return false;
        if ((compressed & ~7) != 0)
            return damaged("has indicator bits no VCDIFF decoder knows");
        // Without a compressor id nothing tells how to decode these sections, and read_section
        // relies on secondary_ being set when a section is compressed.
        if (compressed != 0 && secondary_ == 0)
            return damaged("has compressed sections, and the header names no compressor");
        std::uint64_t lengths[3];
        for (std::uint64_t& length : lengths)
            if (!patch_integer(length))
                return false;
        bool has_adler = (indicator & 4) != 0;
        unsigned char adler_bytes[4] = {0, 0, 0, 0};
        if (has_adler && !patch_.bytes(adler_bytes, 4))
            return short_read();
        // Covers the window length, the compression bits, the three section lengths and the
        // Adler-32 if there is one. With one byte for each number that is 1 + 1 + 3 + 4 = 9, so
        // sections of 3, 2 and 1 bytes need a delta_length of 15.
        std::uint64_t header_length = patch_.offset() - delta_start;
        std::uint64_t total = header_length;
        for (int kind = 0; kind < 3; ++kind) {
            // A compressed piece may be a little longer than what it holds.
            std::uint64_t bound = section_bound(kind, window_length);
            if ((compressed >> kind & 1) != 0)
                bound += bound / 8 + 64 * 1024;
            if (lengths[kind] > bound)
                return damaged("has a section of " + std::to_string(lengths[kind]) + " bytes for a window of " +
                               std::to_string(window_length));
            total += lengths[kind];
        }
        if (total != delta_length)
            return damaged("says it is " + std::to_string(delta_length) + " bytes long, and its parts are " +
                           std::to_string(total));
        // The header's bytes are consumed already and no longer in left(), so they are added back.
        // After this the three sections are known to lie within the patch, and read_section may
        // make room for them.
        if (delta_length > patch_.left() + header_length)
            return short_read();
        for (int kind = 0; kind < 3; ++kind)
            if (!read_section(kind, lengths[kind], (compressed >> kind & 1) != 0, window_length))
                return false;
        // The window goes out as it is made; what a later check refuses
        // the caller throws away with the rest of the result.
        result_stream window(io_, result_size_);
        // An Adler-32 starts from 1, which is also the value for a window of no bytes.
        std::uint32_t made = 1;
        window.observe = [&made](const unsigned char* bytes, std::size_t count) {
            made = adler32_update(made, bytes, count);
        };
        made_window_ = &window;
        bool whole = make_window(window_length);
        // window is a local of this method, so the pointer is dropped as soon as the instructions
        // have run.
        made_window_ = nullptr;
        if (!whole)
            return false;
        // Must come before the Adler-32 is compared: observe sees bytes only as they go out, and
        // those still held would be missing from made.
        if (!window.flush()) {
            failed_io_ = true;
            return false;
        }
        if (has_adler) {
            // The patch holds it high byte first. The bytes are widened to 32 bits unsigned before
            // the shift, since a byte of 80 or more shifted by 24 would not fit a signed int.
            std::uint32_t held = std::uint32_t{adler_bytes[0]} << 24 | std::uint32_t{adler_bytes[1]} << 16 |
                                 std::uint32_t{adler_bytes[2]} << 8 | adler_bytes[3];
            if (made != held)
                return refused("the Adler-32 of window " + std::to_string(window_) + " is " + hex32(made) +
                               ", not the " + hex32(held) + " the patch holds: it was made for another original, "
                               "or it is damaged");
        }
        result_size_ += window.made();
        return true;
    }

    bool read_section(int kind, std::uint64_t length, bool compressed, std::uint64_t window_length)
    {
        // A compressed section is read into piece_ and decoded from there into sections_[kind]; a
        // plain one goes straight to its place. Either way make_window finds it in sections_.
        std::vector<unsigned char>& raw = compressed ? piece_ : sections_[kind];
        raw.resize(static_cast<std::size_t>(length));
        if (!patch_.bytes(raw.data(), raw.size()))
            return short_read();
        if (!compressed)
            return true;
        static const char* const kinds[3] = {"data", "instruction", "address"};
        if (secondary_ == SECONDARY_DJW || secondary_ == SECONDARY_FGK)
            return refused(std::string("it is compressed with xdelta3's ") +
                           (secondary_ == SECONDARY_DJW ? "DJW" : "FGK") +
                           ", which has no published description and is not read; re-encode it with xdelta3 -d, "
                           "then xdelta3 -e -S lzma (or -S none)");
        // A compressed section begins with its size once decoded, as an integer outside the LZMA
        // data; the decoder gets what follows.
        section_cursor cursor{raw.data(), raw.data() + raw.size()};
        std::uint64_t decoded_size;
        bool too_large = false;
        if (!section_integer(cursor, decoded_size, too_large))
            return damaged(std::string("has a compressed ") + kinds[kind] + " section cut short");
        // The bound on the compressed length says little about the decoded one, so this is checked
        // too before the decoder is asked for that many bytes.
        if (decoded_size > section_bound(kind, window_length))
            return damaged(std::string("has a compressed ") + kinds[kind] + " section of " +
                           std::to_string(decoded_size) + " bytes for a window of " + std::to_string(window_length));
        std::string why;
        if (!xz_.decode(kind, cursor.at, static_cast<std::size_t>(cursor.end - cursor.at),
                        static_cast<std::size_t>(decoded_size), sections_[kind], why))
            return xz_sections_are_read() ? damaged(std::string("its ") + kinds[kind] + " section: " + why)
                                          : refused(why);
        return true;
    }

    // A write of the window that failed: its reader or writer knows why.
    bool window_io_failed()
    {
        failed_io_ = true;
        return false;
    }

    bool address_integer(section_cursor& addresses, std::uint64_t& value)
    {
        bool too_large = false;
        if (section_integer(addresses, value, too_large))
            return true;
        return damaged(too_large ? "holds an address past 64 bits" : "runs out of addresses");
    }

    // Addresses run through the segment first and then the window, and here is the first one not
    // yet made. With a segment of 100 bytes and 20 made, here is 120; mode 1 with the value 5
    // gives 115, byte 15 of the window. The caller checks that the address is below here.
    bool copy_address(section_cursor& addresses, unsigned mode, std::uint64_t here, std::uint64_t& address)
    {
        std::uint64_t value = 0;
        if (mode <= 5) {
            if (!address_integer(addresses, value))
                return false;
            if (mode == 0)
                address = value;
            else if (mode == 1) {
                if (value > here)
                    return damaged("copies from before its start");
                address = here - value;
            } else
                address = near_[mode - 2] + value;
        } else if (mode <= 8) {
            // These modes take one plain byte from the address section, not an integer, and it
            // picks one of 256 slots: mode 7 with the byte 44 reads slot 300.
            if (addresses.empty())
                return damaged("runs out of addresses");
            address = same_[(mode - 6) * 256 + *addresses.at++];
        } else {
            return damaged("has an address mode the default code table lacks");
        }
        // Both caches take every address, whatever its mode, in the order the encoder did. A COPY
        // that skipped this would shift what later addresses decode to. near_ is a ring of the
        // last four; in same_ a new address replaces the old one in its slot, so 1000 goes to 1000
        // % 768 = 232.
        near_[next_near_] = address;
        next_near_ = (next_near_ + 1) % 4;
        same_[address % (3 * 256)] = address;
        return true;
    }

    bool run_instruction(const instruction& step, section_cursor& instructions, section_cursor& data,
                         section_cursor& addresses)
    {
        std::uint64_t size = step.size;
        if (size == 0) {
            bool too_large = false;
            if (!section_integer(instructions, size, too_large))
                return damaged("runs out of instructions");
            if (size == 0)
                return damaged("has an instruction of size 0");
        }
        std::uint64_t made = made_window_->made();
        // Holds made() at or below window_length_ after every instruction, and the subtraction
        // relies on that.
        if (size > window_length_ - made)
            return damaged("makes more than the " + std::to_string(window_length_) + " bytes it declares");
        if (step.type == ADD) {
            if (size > static_cast<std::uint64_t>(data.end - data.at))
                return damaged("adds more bytes than its data section holds");
            auto count = static_cast<std::size_t>(size);
            if (!made_window_->put(data.at, count))
                return window_io_failed();
            data.at += count;
            return true;
        }
        if (step.type == RUN) {
            if (data.empty())
                return damaged("runs out of data");
            return made_window_->fill(*data.at++, size) || window_io_failed();
        }
        std::uint64_t here = segment_length_ + made;
        std::uint64_t address = 0;
        if (!copy_address(addresses, step.mode, here, address))
            return false;
        // An address equal to here has no byte to copy yet. This also gives result_stream's copy
        // the start below made() that it requires.
        if (address >= here)
            return damaged("copies from address " + std::to_string(address) + ", past the " + std::to_string(here) +
                           " bytes there are");
        std::uint64_t done = 0;
        // A copy may begin in the segment and run on into the window. With a segment of 10 bytes,
        // address 8, size 5 and nothing made yet, 2 bytes come from the segment, then copy(0, 3)
        // repeats those two and the first again.
        if (address < segment_length_) {
            // From the segment, a piece at a time.
            std::uint64_t from_segment = std::min<std::uint64_t>(size, segment_length_ - address);
            while (done < from_segment) {
                auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(from_segment - done, result_stream::PIECE));
                segment_piece_.resize(piece);
                std::uint64_t at = segment_position_ + address + done;
                bool read = from_source_ ? io_.read_source(at, piece, segment_piece_.data())
                                         : io_.read_result(at, piece, segment_piece_.data());
                if (!read || !made_window_->put(segment_piece_.data(), piece))
                    return window_io_failed();
                done += piece;
            }
        }
        // From the window itself, which may overlap what is being made:
        // byte by byte, in order, as the format says.
        if (done < size && !made_window_->copy(address + done - segment_length_, size - done))
            return window_io_failed();
        return true;
    }

    bool make_window(std::uint64_t window_length)
    {
        window_length_ = window_length;
        // The address caches start from zero in each window, so no window's addresses depend on
        // those of the one before.
        std::fill(std::begin(near_), std::end(near_), 0);
        std::fill(std::begin(same_), std::end(same_), 0);
        next_near_ = 0;
        section_cursor data{sections_[0].data(), sections_[0].data() + sections_[0].size()};
        section_cursor instructions{sections_[1].data(), sections_[1].data() + sections_[1].size()};
        section_cursor addresses{sections_[2].data(), sections_[2].data() + sections_[2].size()};
        const std::array<code_entry, 256>& table = default_code_table();
        // Each code is one byte, and sizes not in the code are taken from the same section by
        // run_instruction, which moves this cursor on. The loop thus finds the next code only if
        // every size was read in full.
        while (!instructions.empty()) {
            const code_entry& entry = table[*instructions.at++];
            for (const instruction* step : {&entry.first, &entry.second})
                if (step->type != NOOP && !run_instruction(*step, instructions, data, addresses))
                    return false;
        }
        // run_instruction stops a window that grows too long; this finds one whose instructions
        // end too early.
        if (made_window_->made() != window_length)
            return damaged("makes " + std::to_string(made_window_->made()) + " bytes, not the " +
                           std::to_string(window_length) + " it declares");
        // Bytes left over mean that the instructions and the sections don't belong together, even
        // where the length came out right.
        if (!data.empty() || !addresses.empty())
            return damaged("leaves bytes of its sections unused");
        return true;
    }

    const delta_io& io_;
    patch_cursor patch_;
    xz_sections xz_;
    int secondary_ = 0;
    std::uint64_t window_ = 0;  // counted from 1; 0 while the header is read
    std::uint64_t result_size_ = 0;
    bool from_source_ = false;
    bool from_result_ = false;
    std::uint64_t segment_length_ = 0;
    std::uint64_t segment_position_ = 0;
    std::uint64_t window_length_ = 0;
    // Data, instructions and addresses, in the patch's order; the index is the kind used
    // throughout. They keep their memory from window to window, which is why that memory follows
    // the largest window's sections.
    std::vector<unsigned char> sections_[3];
    std::vector<unsigned char> piece_;
    std::vector<unsigned char> segment_piece_;
    result_stream* made_window_ = nullptr;  // the window being made
    std::uint64_t near_[4] = {0, 0, 0, 0};
    std::uint64_t same_[3 * 256] = {};
    unsigned next_near_ = 0;
    bool failed_io_ = false;
    bool cut_short_ = false;
    std::string why_;
};

} // namespace

bool is_vcdiff_patch(const std::string& head)
{
    // The version byte isn't looked at, so a patch of another version is still known as VCDIFF and
    // read_header can say why it is refused. The casts matter where char is signed: 0xD6 would
    // compare as a negative number.
    return head.size() >= 3 && static_cast<unsigned char>(head[0]) == 0xD6 &&
           static_cast<unsigned char>(head[1]) == 0xC3 && static_cast<unsigned char>(head[2]) == 0xC4;
}

delta_outcome read_vcdiff_patch(const delta_io& io, std::string& why)
{
    // A new reader for each call, as the window count, result size and failure flags are never
    // reset.
    vcdiff_reader reader(io);
    return reader.read(why);
}
