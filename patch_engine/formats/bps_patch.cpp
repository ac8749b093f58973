#include "bps_patch.h"

#include "crc32.h"
#include "result_stream.h"

#include <algorithm>
#include <cstring>

namespace {

const char signature[] = "BPS1";

// The four actions, by the names of the format, whose "target" is the result.
enum action { source_read = 0, target_read = 1, source_copy = 2, target_copy = 3 };

// The variable-length numbers of the format; false when one runs past end
// or could not fit 64 bits.
bool read_number(const std::string& bytes, std::size_t& at, std::size_t end, std::uint64_t& value)
{
    value = 0;
    std::uint64_t shift = 1;
    for (int count = 0; count < 10; ++count) {
        if (at >= end)
            return false;
        auto x = static_cast<unsigned char>(bytes[at++]);
        value += (x & 0x7Fu) * shift;
        if (x & 0x80)
            return true;
        shift <<= 7;
        value += shift;
    }
    return false;
}

void put_number(std::string& bytes, std::uint64_t value)
{
    for (;;) {
        auto x = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        if (value == 0) {
            bytes += static_cast<char>(0x80 | x);
            return;
        }
        bytes += static_cast<char>(x);
        --value;
    }
}

std::uint32_t get_le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t k = 4; k-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

void put_le32(std::string& bytes, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes += static_cast<char>(value >> (8 * k) & 0xFF);
}

std::uint32_t crc32_of_text(const std::string& bytes, std::size_t count)
{
    return crc32_of(reinterpret_cast<const unsigned char*>(bytes.data()), count);
}

// A relative offset moved by a number of the copy actions.
bool move_offset(std::uint64_t& offset, std::uint64_t step)
{
    std::uint64_t distance = step >> 1;
    if (step & 1) {
        if (distance > offset)
            return false;
        offset -= distance;
    } else {
        offset += distance;
    }
    return true;
}

std::string where(std::size_t at)
{
    return "the action at byte " + std::to_string(at);
}

} // namespace

bool is_bps_patch(const std::string& bytes)
{
    return bytes.compare(0, 4, signature) == 0;
}

bool read_bps_header(const std::string& patch, bps_header& header, std::string& error)
{
    header = bps_header();
    if (patch.size() < 4 + 3 + 12) {
        error = "it is too short for a BPS patch";
        return false;
    }
    std::size_t end = patch.size() - 12;
    header.source_crc = get_le32(patch, end);
    header.result_crc = get_le32(patch, end + 4);
    header.patch_crc = get_le32(patch, end + 8);
    if (crc32_of_text(patch, patch.size() - 4) != header.patch_crc) {
        error = "it is damaged: its CRC-32 does not match its bytes";
        return false;
    }
    std::size_t at = 4;
    std::uint64_t metadata = 0;
    if (!read_number(patch, at, end, header.source_size) || !read_number(patch, at, end, header.result_size) ||
        !read_number(patch, at, end, metadata) || metadata > end - at) {
        error = "its sizes are cut off or out of range";
        return false;
    }
    header.actions_start = at + static_cast<std::size_t>(metadata);
    header.actions_end = end;
    return true;
}

namespace {

// The actions made into result, to their end.
delta_outcome run_bps_actions(const std::string& patch, const bps_header& header, const std::string& source,
                              result_stream& result, std::string& why)
{
    auto refuse = [&why](const std::string& because) {
        why = because;
        return delta_outcome::refused;
    };
    std::uint64_t source_offset = 0;
    std::uint64_t result_offset = 0;
    for (std::size_t at = header.actions_start; at < header.actions_end;) {
        std::size_t begun = at;
        std::uint64_t output = result.made();
        std::uint64_t number = 0;
        if (!read_number(patch, at, header.actions_end, number))
            return refuse(where(begun) + " is cut off");
        std::uint64_t length = (number >> 2) + 1;
        if (length > header.result_size - output)
            return refuse(where(begun) + " writes past the end of the result");
        bool written = true;
        switch (number & 3) {
        case source_read:
            if (output + length > source.size())
                return refuse(where(begun) + " reads past the end of the original");
            written = result.put(reinterpret_cast<const unsigned char*>(source.data()) + output,
                                 static_cast<std::size_t>(length));
            break;
        case target_read:
            if (length > header.actions_end - at)
                return refuse(where(begun) + " is cut off");
            written = result.put(reinterpret_cast<const unsigned char*>(patch.data()) + at,
                                 static_cast<std::size_t>(length));
            at += static_cast<std::size_t>(length);
            break;
        case source_copy:
        case target_copy: {
            std::uint64_t step = 0;
            bool from_source = (number & 3) == source_copy;
            std::uint64_t& offset = from_source ? source_offset : result_offset;
            if (!read_number(patch, at, header.actions_end, step) || !move_offset(offset, step))
                return refuse(where(begun) + " moves before the start");
            // From the result, a copy may run on into what it writes itself
            // (that makes runs), but must begin in what is written.
            bool inside = from_source ? offset <= source.size() && length <= source.size() - offset : offset < output;
            if (!inside)
                return refuse(where(begun) + " copies from beyond what " +
                              (from_source ? "the original holds" : "is written"));
            written = from_source ? result.put(reinterpret_cast<const unsigned char*>(source.data()) + offset,
                                               static_cast<std::size_t>(length))
                                  : result.copy(offset, length);
            offset += length;
            break;
        }
        }
        if (!written)
            return delta_outcome::failed_io;
    }
    if (!result.flush())
        return delta_outcome::failed_io;
    if (result.made() != header.result_size)
        return refuse("its actions make " + std::to_string(result.made()) + " of the result's " +
                      std::to_string(header.result_size) + " bytes");
    return delta_outcome::done;
}

} // namespace

delta_outcome stream_bps_actions(const std::string& patch, const bps_header& header, const std::string& source,
                                 const delta_io& io, std::uint32_t& result_crc, std::string& why)
{
    if (header.result_size > BPS_LARGEST_RESULT) {
        why = "its result of " + std::to_string(header.result_size) + " bytes is larger than the 1 GiB taken";
        return delta_outcome::refused;
    }
    // The result goes out as the actions make it, so a size the patch only
    // declares costs no memory; its CRC-32 is taken as it goes.
    result_stream result(io, 0);
    crc32_digest crc;
    start_crc32(crc);
    result.observe = [&crc](const unsigned char* bytes, std::size_t count) { add_to_crc32(crc, bytes, count); };
    delta_outcome outcome = run_bps_actions(patch, header, source, result, why);
    std::uint32_t made = finish_crc32(crc);  // the digest is closed whatever the outcome
    if (outcome == delta_outcome::done)
        result_crc = made;
    return outcome;
}

bool apply_bps_actions(const std::string& patch, const bps_header& header, const std::string& source,
                       std::string& result, std::string& error)
{
    result.clear();
    delta_io io;
    io.append_result = [&result](const unsigned char* bytes, std::size_t count) {
        result.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    };
    io.read_result = [&result](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
        std::memcpy(bytes, result.data() + offset, count);
        return true;
    };
    std::uint32_t crc = 0;
    return stream_bps_actions(patch, header, source, io, crc, error) == delta_outcome::done;
}

namespace {

// The patch's bytes on their way out, its CRC-32 taken as they go.
struct patch_output {
    const patch_piece_writer* write = nullptr;
    std::string pending;
    crc32_digest crc;
    bool failed = false;
};

void send(patch_output& output, bool last = false)
{
    if (output.pending.size() < BPS_STREAM_CHUNK && !last)
        return;
    add_to_crc32(output.crc, reinterpret_cast<const unsigned char*>(output.pending.data()), output.pending.size());
    if (!output.failed && !(*output.write)(output.pending))
        output.failed = true;
    output.pending.clear();
}

// One action of count bytes: read from the original where they stay, else
// the new bytes themselves.
void put_action(patch_output& output, bool kept, std::uint64_t count, const std::string& bytes)
{
    put_number(output.pending, (count - 1) << 2 | (kept ? source_read : target_read));
    if (!kept)
        output.pending += bytes;
    send(output);
}

// The bytes of a chunk of the result, from at on: in_result of them, and
// the original's bytes beside them.
using chunk_taker = std::function<void(std::uint64_t at, const unsigned char* source, const unsigned char* result,
                                       std::size_t in_result)>;

// Reads the original and the result in chunks through read, taking the
// CRC-32 of each, and hands every chunk to take.
bool read_chunks(std::uint64_t source_size, std::uint64_t result_size, const paired_chunk_reader& read,
                 const chunk_taker& take, std::uint32_t& source_crc, std::uint32_t& result_crc, std::string& why)
{
    std::string source(BPS_STREAM_CHUNK, '\0');
    std::string result(BPS_STREAM_CHUNK, '\0');
    auto* source_bytes = reinterpret_cast<unsigned char*>(&source[0]);
    auto* result_bytes = reinterpret_cast<unsigned char*>(&result[0]);
    crc32_digest source_digest;
    crc32_digest result_digest;
    start_crc32(source_digest);
    start_crc32(result_digest);
    std::uint64_t end = std::max(source_size, result_size);
    for (std::uint64_t at = 0; at < end;) {
        auto count = static_cast<std::size_t>(std::min<std::uint64_t>(BPS_STREAM_CHUNK, end - at));
        if (!read(at, count, source_bytes, result_bytes, why))
            return false;
        if (at < source_size)
            add_to_crc32(source_digest, source_bytes,
                         static_cast<std::size_t>(std::min<std::uint64_t>(count, source_size - at)));
        auto in_result =
            at < result_size ? static_cast<std::size_t>(std::min<std::uint64_t>(count, result_size - at)) : 0;
        add_to_crc32(result_digest, result_bytes, in_result);
        take(at, source_bytes, result_bytes, in_result);
        at += count;
    }
    source_crc = finish_crc32(source_digest);
    result_crc = finish_crc32(result_digest);
    return true;
}

} // namespace

bool bps_crcs(std::uint64_t source_size, std::uint64_t result_size, const paired_chunk_reader& read,
              std::uint32_t& source_crc, std::uint32_t& result_crc, std::string& why)
{
    return read_chunks(source_size, result_size, read, [](std::uint64_t, const unsigned char*, const unsigned char*,
                                                          std::size_t) {}, source_crc, result_crc, why);
}

bool stream_bps_patch(std::uint64_t source_size, std::uint64_t result_size, std::uint32_t source_crc,
                      std::uint32_t result_crc, const paired_chunk_reader& read, const patch_piece_writer& write,
                      std::string& why)
{
    patch_output output;
    output.write = &write;
    start_crc32(output.crc);
    output.pending = signature;
    put_number(output.pending, source_size);
    put_number(output.pending, result_size);
    put_number(output.pending, 0);  // no metadata
    // The run being gathered: kept (read from the original) or new bytes.
    bool kept = false;
    std::uint64_t run_length = 0;
    std::string new_bytes;
    chunk_taker take = [&](std::uint64_t at, const unsigned char* source_bytes, const unsigned char* result_bytes,
                           std::size_t in_result) {
        for (std::size_t k = 0; k < in_result; ++k) {
            bool same = at + k < source_size && source_bytes[k] == result_bytes[k];
            if (run_length > 0 && (same != kept || (!kept && new_bytes.size() == BPS_LARGEST_NEW_RUN))) {
                put_action(output, kept, run_length, new_bytes);
                run_length = 0;
                new_bytes.clear();
            }
            kept = same;
            ++run_length;
            if (!kept)
                new_bytes.push_back(static_cast<char>(result_bytes[k]));
        }
    };
    std::uint32_t source_crc_now = 0;
    std::uint32_t result_crc_now = 0;
    if (!read_chunks(source_size, result_size, read, take, source_crc_now, result_crc_now, why))
        return false;
    if (run_length > 0)
        put_action(output, kept, run_length, new_bytes);
    if (source_crc_now != source_crc || result_crc_now != result_crc) {
        why = "it changed while it was read";
        return false;
    }
    put_le32(output.pending, source_crc);
    put_le32(output.pending, result_crc);
    send(output, true);
    std::uint32_t patch_crc = finish_crc32(output.crc);
    put_le32(output.pending, patch_crc);
    if (!output.failed && !write(output.pending))
        output.failed = true;
    if (output.failed)
        why = "the patch cannot be written";
    return !output.failed;
}

std::string write_bps_patch(const std::string& source, const std::string& result)
{
    paired_chunk_reader read = [&](std::uint64_t offset, std::size_t count, unsigned char* source_bytes,
                                unsigned char* result_bytes, std::string&) {
        for (std::size_t k = 0; k < count; ++k) {
            std::uint64_t at = offset + k;
            source_bytes[k] = at < source.size() ? static_cast<unsigned char>(source[at]) : 0;
            result_bytes[k] = at < result.size() ? static_cast<unsigned char>(result[at]) : 0;
        }
        return true;
    };
    std::uint32_t source_crc = 0;
    std::uint32_t result_crc = 0;
    std::string why;
    bps_crcs(source.size(), result.size(), read, source_crc, result_crc, why);
    std::string patch;
    stream_bps_patch(source.size(), result.size(), source_crc, result_crc, read,
                     [&](const std::string& piece) {
                         patch += piece;
                         return true;
                     },
                     why);
    return patch;
}
