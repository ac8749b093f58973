/*
 * Reads a package from front to back and checks its layout on the way: first the start, then for
 * each entry its head and its blocks, then the end. These steps share the source's position, and
 * each has to leave it where the next begins. Small fields come through a window of bytes read
 * ahead, large pieces straight from the mapping where there is one. A stream's size is unknown
 * until its end, so it is read ahead before a check against the size. Reads at an offset inside an
 * entry go through package_io instead and leave the position alone. Failures are described in
 * package_damage.
 */
#include "package_reader.h"

#include "guarded_copy.h"
#include "printable.h"
#include "regular_file.h"
#include "open_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Returns false in every case, so that a check can fail in one statement. Entry -1 means that no
// entry is concerned. The flags read_failed and not_a_package are left as they are; code that
// needs them sets them itself.
bool damaged(package_damage& damage, std::uint64_t offset, long entry, const std::string& what)
{
    damage.offset = offset;
    damage.entry = entry;
    damage.what = what;
    return false;
}

// The rule of every block's length, wherever it is read: 1 to BLOCK_LIMIT
// bytes, and BLOCK_LIMIT in every block but the last. "" when it holds.
std::string block_length_problem(std::uint64_t block, std::uint32_t length, bool last)
{
    std::string problem = "block " + std::to_string(block) + " has length " + std::to_string(length);
    if (length == 0 || length > BLOCK_LIMIT)
        return problem;
    // With data_size 10000, block 0 has to hold 8184 bytes and block 1 the other 1816.
    // read_entry_data_at computes a block's place from its number, which works only because the
    // blocks before it are full.
    if (!last && length != BLOCK_LIMIT)
        return problem + ", not 8184, and is not the last";
    return "";
}

std::string lengths_sum_problem(std::uint64_t sum, std::uint64_t data_size)
{
    return "block lengths add up to " + std::to_string(sum) + ", not data_size " + std::to_string(data_size);
}

// Makes the window hold the bytes from the current position on: at least
// count of them, or all that remain.
bool fill_window(package_source& source, std::size_t count, long entry, package_damage& damage)
{
    std::uint64_t end = source.window_start + source.window_length;
    if (source.position >= source.window_start && source.position + count <= end)
        return true;
    std::size_t wanted = std::max(count, source.read_ahead);
    std::uint64_t remaining = source.size - source.position;
    // This may bring wanted below count when too little of the file is left; the test after the
    // read then reports it.
    if (wanted > remaining)
        wanted = static_cast<std::size_t>(remaining);
    // A stream cannot read again what the window holds: its tail is kept.
    std::size_t keep = 0;
    if (source.stream && source.position >= source.window_start && source.position < end) {
        keep = static_cast<std::size_t>(end - source.position);
        // The unread tail moves to the front, where the new window will start; memmove, because
        // the two ranges can overlap. If the window holds bytes 0 to 99 and the position is 90,
        // ten bytes are kept and the stream's next bytes are added behind them.
        std::memmove(source.window.get(), source.window.get() + (source.position - source.window_start), keep);
    }
    reserve_window(source, wanted, keep);
    source.window_start = source.position;
    // From the mapping a read costs no system call; should it fault (the
    // file shortened), read_at says what is left.
    if (copy_mapped(source, source.window.get(), wanted)) {
        source.window_length = wanted;
        return true;
    }
    // The read starts at the source's position, so the position steps over the kept tail for its
    // duration and is put back afterwards. To the caller, filling the window never moves the
    // position.
    source.position += keep;
    source.window_length = keep + read_source(source, source.window.get() + keep, wanted - keep);
    source.position = source.window_start;
    // For a file, wanted was cut to the known size, so even a shortfall in the read-ahead part
    // means that the file shrank. A stream may give less than wanted simply because it ended, and
    // then count bytes are enough.
    if (source.window_length >= count && (source.window_length == wanted || source.stream))
        return true;
    damage.read_failed = source.read_failed;
    return damaged(damage, source.position + source.window_length, entry,
                   damage.read_failed ? system_reason(source.read_error) : "the file ended while it was read");
}

// A stream's size is known only once its end is met. Where a check against
// the size is to come, this reads ahead until count bytes from the position
// on are held or the end is known, so the check says of a stream what it
// says of a file of the same bytes. False only when the read failed.
bool learn_stream_ahead(package_source& source, std::uint64_t count, long entry, package_damage& damage)
{
    if (!source.stream || source.size != PACKAGE_STREAM_SIZE)
        return true;
    if (fill_window(source, static_cast<std::size_t>(count), entry, damage))
        return true;
    return !damage.read_failed;  // the end is known: the caller's check tells
}

// Reads count bytes that the caller has checked lie inside the file.
bool take(package_source& source, void* out, std::size_t count, long entry, package_damage& damage)
{
    // Data blocks come straight from the mapping, with no copy in between.
    if (count >= DIRECT_COPY_SIZE && copy_mapped(source, out, count)) {
        source.position += count;
        return true;
    }
    // Small reads come this way, and so do large ones that the mapping could not serve.
    if (!fill_window(source, count, entry, damage))
        return false;
    std::memcpy(out, source.window.get() + (source.position - source.window_start), count);
    source.position += count;
    return true;
}

bool take_le32(package_source& source, std::uint32_t& value, long entry, const char* field,
               package_damage& damage)
{
    if (!learn_stream_ahead(source, 4, entry, damage))
        return false;
    // The position must not lie past the size here, or the unsigned difference would wrap to a
    // huge number and the check would pass.
    if (source.size - source.position < 4)
        return damaged(damage, source.position, entry, std::string(field) + " is cut off by the end of the file");
    unsigned char bytes[4];
    if (!take(source, bytes, sizeof bytes, entry, damage))
        return false;
    value = get_le32(bytes);
    return true;
}

bool take_text(package_source& source, std::string& text, long entry, const char* field,
               package_damage& damage)
{
    text.clear();
    std::uint64_t start = source.position;
    // Each round takes one window's worth, so a text may run over several windows. A filled window
    // holds at least one byte from the position on, so each round gets further.
    for (;;) {
        if (!learn_stream_ahead(source, 1, entry, damage))
            return false;
        // Reported at the text's start and not at the end of the file, since the start shows which
        // text lacks its zero byte.
        if (source.position == source.size)
            return damaged(damage, start, entry, std::string(field) + " runs into the end of the file");
        if (!fill_window(source, 1, entry, damage))
            return false;
        // Up to the zero byte or the end of the window, in one piece.
        const unsigned char* from = source.window.get() + (source.position - source.window_start);
        std::size_t available = static_cast<std::size_t>(source.window_start + source.window_length - source.position);
        const void* zero = std::memchr(from, 0, available);
        std::size_t length = zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - from)
                                             : available;
        // Tested before the append, so the string never grows past the limit. The zero byte is not
        // counted: a text of exactly 1 MiB is accepted.
        if (text.size() + length > TEXT_LENGTH_LIMIT)
            return damaged(damage, start, entry, std::string(field) + " is longer than 1 MiB");
        text.append(reinterpret_cast<const char*>(from), length);
        source.position += length;
        if (zero != nullptr) {
            // Steps over the zero byte, which is not part of the text, to the first byte of the
            // next field.
            ++source.position;
            return true;
        }
    }
}

void skip(package_source& source, std::uint64_t count)
{
    // Nothing is read or checked here, so the caller has to know already that count bytes lie
    // inside the file.
    source.position += count;
}

bool read_slots(package_source& source, package_start& start, package_damage& damage)
{
    unsigned char bytes[4];
    start.slots.reserve(start.header.entry_count);
    for (std::uint32_t k = 0; k < start.declared_count; ++k) {
        if (!take(source, bytes, sizeof bytes, -1, damage))
            return false;
        // Only the slots of real entries are kept. With 5 slots declared and 3 entries, slots 3
        // and 4 are merely tested for zero; another value there clears a flag for the caller and
        // does not stop the reading.
        if (k < start.header.entry_count)
            start.slots.push_back(get_le32(bytes));
        else if (get_le32(bytes) != 0)
            start.reserved_slots_zero = false;
    }
    return true;
}

const char* const NO_SIGNATURE = "it does not begin with the signature DAVI_GPX";

// The file is no package at all: false, with why.
bool no_package(package_damage& damage, const char* why)
{
    damaged(damage, 0, -1, why);
    // With this flag describe_damage leaves out the byte and the place, which mean nothing in a
    // file of another kind.
    damage.not_a_package = true;
    return false;
}

} // namespace

bool read_package_start(package_source& source, package_start& start, package_damage& damage)
{
    start = package_start();
    // Without this a short stream would still have its placeholder size, and the test for a file
    // shorter than the header could not catch it.
    if (!learn_stream_ahead(source, PACKAGE_HEADER_SIZE, -1, damage))
        return false;
    if (source.size < PACKAGE_HEADER_SIZE) {
        // Begun as a package and cut short, it is damaged; else it is none.
        unsigned char bytes[PACKAGE_HEADER_SIZE];
        auto present = static_cast<std::size_t>(source.size);
        if (present > 0 && !take(source, bytes, present, -1, damage))
            return false;
        // The empty file is tested first because begins_as_signature says yes to zero bytes.
        if (present == 0 || !begins_as_signature(bytes, present))
            return no_package(damage, present == 0 ? "it is empty" : NO_SIGNATURE);
        return damaged(damage, 0, -1, "the file is shorter than the 30-byte header");
    }
    unsigned char bytes[PACKAGE_HEADER_SIZE];
    if (!take(source, bytes, sizeof bytes, -1, damage))
        return false;
    // Asked before decoding, so that a wrong signature makes the file no package at all, while a
    // wrong tag or value behind a right signature counts as damage.
    if (!begins_with_signature(bytes, sizeof bytes))
        return no_package(damage, NO_SIGNATURE);
    if (const char* problem = decode_package_header(bytes, start.header))
        return damaged(damage, 0, -1, problem);
    std::uint32_t text1_offset = start.header.text1_offset;
    // The header does not store the number of declared slots; it follows from where text 1 begins.
    // Offset 42 gives (42 - 30) / 4 = 3 slots, while 43 leaves a remainder and is refused. The
    // first test keeps the subtraction from wrapping.
    if (text1_offset < PACKAGE_HEADER_SIZE || (text1_offset - PACKAGE_HEADER_SIZE) % OFFSET_SLOT_SIZE != 0)
        return damaged(damage, 22, -1, "text1_offset " + std::to_string(text1_offset) + " is not 30 + 4 x D");
    start.declared_count = (text1_offset - PACKAGE_HEADER_SIZE) / OFFSET_SLOT_SIZE;
    if (start.declared_count > DECLARED_COUNT_LIMIT)
        return damaged(damage, 22, -1, "text1_offset " + std::to_string(text1_offset) +
                                           " leaves room for more than 65535 slots");
    // From the position, 30, up to and including the first byte of text 1: 13 bytes for three
    // slots. The limit on slots has to be checked before this, as it bounds the read-ahead to 4 *
    // 65535 + 1 = 262141 bytes.
    if (!learn_stream_ahead(source, text1_offset + 1 - PACKAGE_HEADER_SIZE, -1, damage))
        return false;
    if (text1_offset >= source.size)
        return damaged(damage, 22, -1, "text1_offset " + std::to_string(text1_offset) +
                                           " points past the end of the file");
    // read_slots walks the declared slots and keeps the first entry_count of them, so a larger
    // entry_count would leave start.slots shorter than the header says.
    if (start.header.entry_count > start.declared_count)
        return damaged(damage, 20, -1, "entry_count " + std::to_string(start.header.entry_count) +
                                           " is more than the table's " +
                                           std::to_string(start.declared_count) + " slots");
    if (!read_slots(source, start, damage) || !take_text(source, start.text1, -1, "header text 1", damage))
        return false;
    // The texts must touch: after text 1 and its zero byte the position has to be exactly
    // text2_offset, with no gap or overlap.
    if (start.header.text2_offset != source.position)
        return damaged(damage, 26, -1, "text2_offset " + std::to_string(start.header.text2_offset) +
                                           " is not right after header text 1, at " +
                                           std::to_string(source.position));
    return take_text(source, start.text2, -1, "header text 2", damage);
}

namespace {

// The entry's blocks end inside the file: checked at its head, and for a
// stream, whose size is known only at its end, again as each block is read.
bool check_data_fits(const package_source& source, const entry_head& entry, package_damage& damage)
{
    // The 8 bytes taken off are data_size and block_count, which lie before blocks_start. For
    // 10000 bytes of data, 10016 - 8 = 10008 bytes have to follow. The damage is placed at
    // data_size, 8 bytes before the blocks.
    if (source.size - entry.blocks_start >= entry_data_record_size(entry.data_size) - 8)
        return true;
    return damaged(damage, entry.blocks_start - 8, static_cast<long>(entry.index),
                   "data_size " + std::to_string(entry.data_size) + " runs past the end of the file");
}

} // namespace

// The index has to be below entry_count, and the entry before it must have been read, skipped or
// jumped over to its end, because the entry is read from the current position.
bool read_entry_head(package_source& source, const package_start& start, std::size_t index,
                     entry_head& entry, package_damage& damage)
{
    long k = static_cast<long>(index);
    entry = entry_head();
    entry.index = index;
    entry.offset = static_cast<std::uint32_t>(source.position);
    // Entries lie in slot order with nothing between them. A slot that points elsewhere is damage;
    // it is not followed.
    if (start.slots[index] != source.position)
        return damaged(damage, PACKAGE_HEADER_SIZE + OFFSET_SLOT_SIZE * index, k,
                       "slot holds " + std::to_string(start.slots[index]) + ", but the entry begins at " +
                           std::to_string(source.position));
    if (!take_text(source, entry.name, k, "the name", damage) ||
        !take_text(source, entry.text2, k, "the second text", damage) ||
        !take_text(source, entry.text3, k, "the third text", damage) ||
        !take_le32(source, entry.data_size, k, "data_size", damage))
        return false;
    if (entry.data_size == 0)
        return true;
    std::uint64_t at = source.position;
    if (!take_le32(source, entry.block_count, k, "block_count", damage))
        return false;
    // The count follows from data_size, so a different one is refused before any block is read.
    // Later code relies on this when it computes the last block's length and the end of the entry.
    if (entry.block_count != block_count_for(entry.data_size))
        return damaged(damage, at, k, "block_count " + std::to_string(entry.block_count) + " does not fit data_size " +
                                          std::to_string(entry.data_size));
    entry.blocks_start = source.position;
    return check_data_fits(source, entry, damage);
}

// Goes past the blocks by arithmetic alone, so unlike skip_entry_blocks it does not look at the
// block lengths. It starts from blocks_start, so it also works after some blocks were read, and it
// sets both counters so that the entry counts as finished.
void jump_over_entry_blocks(package_source& source, entry_head& entry)
{
    if (entry.data_size == 0)
        return;
    source.position = entry.blocks_start + entry_data_record_size(entry.data_size) - 8;
    entry.blocks_read = entry.block_count;
    entry.data_read = entry.data_size;
}

namespace {

// How a read at an offset failed: damage (the bytes are not there) or a
// failure of the read itself.
data_read failed_read(bool read_ok, std::size_t got, std::size_t wanted, std::uint64_t at, long entry,
                      package_damage& damage)
{
    // errno tells the two cases apart, so the caller has to clear it before the read. A read that
    // succeeded with too few bytes and no errno met the end of the file, which is damage; the
    // others are failures of the read.
    bool short_read = read_ok && got < wanted && errno == 0;
    damaged(damage, at + got, entry, short_read ? "the file ended while it was read" : system_reason(errno));
    damage.read_failed = !short_read;
    return short_read ? data_read::damaged : data_read::failed;
}

} // namespace

data_read read_entry_data_at(const package_io& io, const entry_head& entry, std::uint64_t offset, void* bytes,
                             std::size_t count, std::size_t& done, package_damage& damage)
{
    long k = static_cast<long>(entry.index);
    done = 0;
    // At or past the end of the data this is no error: done stays 0. It also covers an empty
    // entry, for which block_count - 1 below would wrap.
    if (offset >= entry.data_size)
        return data_read::done;
    // A count past the data's end reads to the end: no offset below wraps.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, entry.data_size - offset));
    auto out = static_cast<unsigned char*>(bytes);
    constexpr std::uint64_t block_stride = 4 + BLOCK_LIMIT;
    // The blocks of a read come in one read of the file: their lengths
    // and data together, a few dozen blocks at a time.
    constexpr std::size_t blocks_at_once = 32;
    // Allocated on the first round and used again by the later ones: 32 * 8188 = 262016 bytes at
    // most.
    std::unique_ptr<unsigned char[]> span;
    while (done < count && offset + done < entry.data_size) {
        std::uint64_t at = offset + done;
        // Data offset 10000 lies in block 1, which begins at blocks_start + 8188; the wanted byte
        // is 10000 - 8184 = 1816 bytes into its data. After the first round, at is the start of a
        // block.
        std::uint64_t first = at / BLOCK_LIMIT;
        std::uint64_t last = std::min<std::uint64_t>((offset + count - 1) / BLOCK_LIMIT, entry.block_count - 1);
        last = std::min<std::uint64_t>(last, first + blocks_at_once - 1);
        std::uint64_t start = entry.blocks_start + first * block_stride;
        // The last block is usually shorter than a full stride, so the end is held to the true end
        // of the entry's blocks. Otherwise the read would run into the next entry or past the
        // file.
        std::uint64_t end = std::min<std::uint64_t>(entry.blocks_start + (last + 1) * block_stride,
                                                    entry.blocks_start + 4 * entry.block_count + entry.data_size);
        auto length = static_cast<std::size_t>(end - start);
        if (!span)
            span.reset(new unsigned char[blocks_at_once * block_stride]);
        std::size_t got = 0;
        errno = 0;
        bool read_ok = io.read_at(io.user, start, span.get(), length, got);
        if (!read_ok || got != length)
            return failed_read(read_ok, got, length, start, k, damage);
        for (std::uint64_t block = first; block <= last && done < count; ++block) {
            const unsigned char* here = span.get() + (block - first) * block_stride;
            std::uint64_t expected = std::min<std::uint64_t>(BLOCK_LIMIT, entry.data_size - block * BLOCK_LIMIT);
            std::uint32_t block_length = get_le32(here);
            std::uint64_t length_at = start + (block - first) * block_stride;
            std::string problem = block_length_problem(block, block_length, block + 1 == entry.block_count);
            // If data_size is 10000 and the last block claims 2000 bytes, its length is allowed by
            // itself, but 8184 + 2000 = 10184 does not match and is reported as a wrong sum.
            if (problem.empty() && block_length != expected)  // the last block: the sum is another size
                problem = lengths_sum_problem(block * BLOCK_LIMIT + block_length, entry.data_size);
            if (!problem.empty()) {
                damaged(damage, length_at, k, problem);
                return data_read::damaged;
            }
            std::uint64_t within = offset + done - block * BLOCK_LIMIT;
            std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, block_length - within));
            std::memcpy(out + done, here + 4 + within, wanted);
            // Counted only after the block's length passed its checks, so when a later block is
            // damaged, done still tells how many bytes before it were delivered.
            done += wanted;
        }
    }
    return data_read::done;
}

namespace {

// The checks of the block length found at offset at.
bool check_block_length(const package_source& source, const entry_head& entry, std::uint64_t at,
                        std::uint32_t block_length, package_damage& damage)
{
    long k = static_cast<long>(entry.index);
    std::string problem = block_length_problem(entry.blocks_read, block_length, entry.blocks_read + 1 == entry.block_count);
    if (!problem.empty())
        return damaged(damage, at, k, problem);
    // Compared with what is left after the 4-byte length field.
    if (source.size - (at + 4) < block_length)
        return damaged(damage, at, k, "block " + std::to_string(entry.blocks_read) +
                                          " runs past the end of the file");
    return true;
}

} // namespace

// Reads as many whole blocks as fit into buffer with their length fields, and points spans at the
// data inside it, so the spans last only as long as the buffer's contents. Position and counters
// advance block by block, so read_entry_block can go on from there.
bool read_entry_blocks_into(package_source& source, entry_head& entry, unsigned char* buffer, std::size_t capacity,
                            byte_span* spans, std::size_t room, std::size_t& count, package_damage& damage)
{
    count = 0;
    long k = static_cast<long>(entry.index);
    // A stream gets true with count 0 even when blocks remain, so count 0 alone does not mean that
    // the entry is finished; the caller compares blocks_read with block_count. For a finished
    // entry the sum of the lengths is checked here.
    if (source.stream || entry.blocks_read == entry.block_count)
        return entry.blocks_read < entry.block_count || entry.data_read == entry.data_size ||
               damaged(damage, source.position, k, lengths_sum_problem(entry.data_read, entry.data_size));
    // What is left of the entry in the file: a 4-byte length for each remaining block, and the
    // remaining data.
    std::uint64_t left = 4 * static_cast<std::uint64_t>(entry.block_count - entry.blocks_read) +
                         (entry.data_size - entry.data_read);
    std::size_t blocks = std::min<std::size_t>(room, capacity / BLOCK_STRIDE);
    auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, blocks * BLOCK_STRIDE));
    if (!check_data_fits(source, entry, damage))
        return false;
    // What the window read ahead comes first, the rest in one read.
    std::size_t have = 0;
    std::uint64_t window_end = source.window_start + source.window_length;
    if (source.position >= source.window_start && source.position < window_end) {
        have = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, window_end - source.position));
        std::memcpy(buffer, source.window.get() + (source.position - source.window_start), have);
    }
    std::uint64_t start = source.position;
    // Moved past the bytes from the window so that the read begins behind them, then put back,
    // because the loop below moves it on one block at a time.
    source.position += have;
    std::size_t got = have + (have < wanted ? read_source(source, buffer + have, wanted - have) : 0);
    source.position = start;
    if (got < wanted) {
        damage.read_failed = source.read_failed;
        return damaged(damage, start + got, k,
                       damage.read_failed ? system_reason(source.read_error) : "the file ended while it was read");
    }
    for (std::size_t at = 0; at < wanted;) {
        std::uint32_t block_length = get_le32(buffer + at);
        if (!check_block_length(source, entry, source.position, block_length, damage))
            return false;
        // Only the last block can reach past the bytes read, since the others were just checked to
        // be full. Its data would then exceed data_size.
        if (at + 4 + block_length > wanted)
            return damaged(damage, source.position, k, lengths_sum_problem(entry.data_read + block_length, entry.data_size));
        spans[count++] = {buffer + at + 4, block_length};
        at += 4 + block_length;
        source.position += 4 + block_length;
        ++entry.blocks_read;
        entry.data_read += block_length;
    }
    return true;
}

// Gives one block in file order; buffer needs room for BLOCK_LIMIT bytes, or is null to pass over
// the data. True with length 0 means the end of the entry. The sum of the lengths is compared with
// data_size only in that last call, so callers go on until they get it.
bool read_entry_block(package_source& source, entry_head& entry, unsigned char* buffer,
                      std::size_t& length, package_damage& damage)
{
    length = 0;
    long k = static_cast<long>(entry.index);
    if (entry.blocks_read == entry.block_count) {
        if (entry.data_read != entry.data_size)
            return damaged(damage, source.position, k, lengths_sum_problem(entry.data_read, entry.data_size));
        return true;
    }
    std::uint64_t at = source.position;
    std::uint64_t expected = std::min<std::uint64_t>(BLOCK_LIMIT, entry.data_size - entry.data_read);
    // The length that the block ought to have is read ahead first, so a stream cut off inside it
    // now has a known size and fails check_data_fits with the words a file would get.
    if (!learn_stream_ahead(source, 4 + expected, k, damage) || !check_data_fits(source, entry, damage))
        return false;
    std::uint32_t block_length = 0;
    if (!take_le32(source, block_length, k, "a block length", damage))
        return false;
    // The last block may claim more than was expected above, and then more has to be read ahead. A
    // length over the limit is left to check_block_length, so a damaged number cannot cause a huge
    // read.
    if (block_length <= BLOCK_LIMIT && !learn_stream_ahead(source, block_length, k, damage))
        return false;
    if (!check_block_length(source, entry, at, block_length, damage))
        return false;
    if (buffer != nullptr) {
        if (!take(source, buffer, block_length, k, damage))
            return false;
    } else {
        skip(source, block_length);
    }
    ++entry.blocks_read;
    entry.data_read += block_length;
    length = block_length;
    return true;
}

bool skip_entry_blocks(package_source& source, entry_head& entry, package_damage& damage)
{
    std::size_t length = 0;
    do {
        if (!read_entry_block(source, entry, nullptr, length, damage))
            return false;
    } while (length != 0);
    return true;
}

bool check_package_end(package_source& source, package_damage& damage)
{
    if (source.stream) {
        // The stream's length, counting what the window read ahead: all
        // that is left of it is read.
        unsigned char rest[4096];
        // Reads on until the end gives the stream a size or a read fails. The bytes are thrown
        // away, since only their number matters for the checks below.
        while (source.size == PACKAGE_STREAM_SIZE && !source.read_failed)
            take_from_stream(source, rest, sizeof rest);
        if (source.read_failed) {
            damage.read_failed = true;
            return damaged(damage, source.stream_position, -1, system_reason(source.read_error));
        }
    }
    if (source.position > source.size)
        return damaged(damage, source.size, -1, "the file ended inside the last entry");
    if (source.position != source.size)
        return damaged(damage, source.position, -1,
                       counted(source.size - source.position, "byte follows", "bytes follow") + " the last entry");
    // Forces the size check that check_package_size would otherwise pass over when no read came
    // from the mapping.
    source.mapped_since_size_check = true;  // however it was read, the end is checked
    return check_package_size(source, damage);
}

bool check_package_size(package_source& source, package_damage& damage)
{
    // Asks the system for the size only if the mapping was used since the last check, and never
    // for a stream or a source with its own read_at.
    if (!source.mapped_since_size_check || source.stream || source.io.read_at != nullptr)
        return true;
    // Cleared first, so repeated calls cost nothing until the flag is set again.
    source.mapped_since_size_check = false;
    std::int64_t size = current_file_size(source.file);
    // A negative size means that it could not be found out, which counts as a change.
    if (size >= 0 && static_cast<std::uint64_t>(size) == source.size)
        return true;
    return damaged(damage, size >= 0 ? static_cast<std::uint64_t>(size) : source.position, -1,
                   "the file changed size while it was read, from " + std::to_string(source.size) + " bytes to " +
                       (size >= 0 ? std::to_string(size) : std::string("unknown")));
}

std::string describe_damage(const package_damage& damage)
{
    if (damage.not_a_package)
        return "not a TRN package: " + damage.what;
    std::string where = damage.entry < 0 ? "header" : "entry " + std::to_string(damage.entry);
    return "byte " + std::to_string(damage.offset) + ", " + where + ": " + damage.what;
}
