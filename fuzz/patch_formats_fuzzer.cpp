// Fuzzes the readers of IPS, BPS, VCDIFF and BSDIFF40 patches, which come
// from anywhere, over a fixed original: they must never crash, hang or
// read out of bounds, nor make a result past the limit they are given; a
// BPS patch applied must give a result of the size it declares; and what
// the writers make must read back as what was written: an IPS patch's
// records, and BPS and VCDIFF patches that rebuild their result exactly.
#include "bps_patch.h"
#include "bsdiff_patch.h"
#include "crc32.h"
#include "fuzz_scratch.h"
#include "ips_patch.h"
#include "vcdiff_patch.h"

#include <algorithm>
#include <cstring>

#include <cstdint>
#include <string>

namespace {

const std::string& original()
{
    static const std::string bytes = [] {
        std::string made(3000, '\0');
        for (std::size_t k = 0; k < made.size(); ++k)
            made[k] = static_cast<char>(k * 131 + 7);
        return made;
    }();
    return bytes;
}

void check_ips(const std::string& patch)
{
    ips_patch read;
    std::string error;
    if (!read_ips_patch(patch, read, error))
        return;
    for (const ips_record& record : read.records)
        if (record.bytes.size() > IPS_LARGEST_RECORD || record.offset == IPS_FOOTER_OFFSET || record.bytes.empty())
            return;  // a run record longer than a plain one may be, or one the writer never makes
    ips_patch again;
    if (!read_ips_patch(write_ips_patch(read.records), again, error) || again.records.size() != read.records.size())
        fuzz_failure("an IPS patch written from records does not read back: " + error);
    for (std::size_t k = 0; k < read.records.size(); ++k)
        if (again.records[k].offset != read.records[k].offset || again.records[k].bytes != read.records[k].bytes)
            fuzz_failure("an IPS record read back differs");
}

void check_bps(const std::string& patch)
{
    bps_header header;
    std::string error;
    if (!read_bps_header(patch, header, error))
        return;
    std::string result;
    if (!apply_bps_actions(patch, header, original(), result, error))
        return;
    if (result.size() != header.result_size)
        fuzz_failure("a BPS result is not the size its patch declares");
    // The linear patch of that result rebuilds it.
    std::string written = write_bps_patch(original(), result);
    bps_header again;
    std::string rebuilt;
    if (!read_bps_header(written, again, error) || !apply_bps_actions(written, again, original(), rebuilt, error) ||
        rebuilt != result)
        fuzz_failure("a BPS patch written does not rebuild its result: " + error);
}

// The streaming readers' ends over memory: the patch, the original, and
// the result as a string, which may grow no further than the limit.
constexpr std::uint64_t LARGEST_FUZZED_RESULT = 4 * 1024 * 1024;

delta_io memory_io(const std::string& patch, std::string& result)
{
    delta_io io;
    io.patch_size = patch.size();
    io.read_patch = [&patch](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
        if (offset > patch.size() || count > patch.size() - offset)
            fuzz_failure("a patch read past its end");
        std::memcpy(bytes, patch.data() + offset, count);
        return count;
    };
    io.source_size = original().size();
    io.read_source = [](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
        if (offset > original().size() || count > original().size() - offset)
            fuzz_failure("a read of the original past its end");
        std::memcpy(bytes, original().data() + offset, count);
        return true;
    };
    io.read_result = [&result](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
        if (offset > result.size() || count > result.size() - offset)
            fuzz_failure("a read of the result past what was made");
        std::memcpy(bytes, result.data() + offset, count);
        return true;
    };
    io.append_result = [&result](const unsigned char* bytes, std::size_t count) {
        result.append(reinterpret_cast<const char*>(bytes), count);
        if (result.size() > LARGEST_FUZZED_RESULT)
            fuzz_failure("a result past the limit it was given");
        return true;
    };
    io.largest_result = LARGEST_FUZZED_RESULT;
    return io;
}

void check_vcdiff(const std::string& patch)
{
    std::string result;
    std::string why;
    delta_io io = memory_io(patch, result);
    delta_outcome outcome = read_vcdiff_patch(io, why);
    if (outcome == delta_outcome::failed_io)
        fuzz_failure("a VCDIFF read failed over memory, which never fails");
    if (outcome == delta_outcome::refused && why.empty())
        fuzz_failure("a VCDIFF patch refused without a reason");
}

void check_bsdiff(const std::string& patch)
{
    std::string result;
    std::string why;
    delta_io io = memory_io(patch, result);
    std::uint64_t declared = 0;
    bool failed_io = false;
    bool sized = read_bsdiff_size(io, declared, failed_io, why);
    delta_outcome outcome = read_bsdiff_patch(io, why);
    if (outcome == delta_outcome::done && (!sized || result.size() != declared))
        fuzz_failure("a BSDIFF40 result is not the size its patch declares");
}

// The VCDIFF patch from the original to target rebuilds target.
void check_vcdiff_writer(const std::string& target)
{
    const std::string& source = original();
    paired_chunk_reader read = [&](std::uint64_t offset, std::size_t count, unsigned char* source_bytes,
                                   unsigned char* target_bytes, std::string&) {
        std::memset(source_bytes, 0, count);
        if (offset < source.size())
            std::memcpy(source_bytes, source.data() + offset,
                        std::min<std::size_t>(count, source.size() - static_cast<std::size_t>(offset)));
        std::memcpy(target_bytes, target.data() + offset, count);
        return true;
    };
    std::string written;
    patch_piece_writer write = [&written](const std::string& piece) {
        written += piece;
        return true;
    };
    std::string why;
    if (!stream_vcdiff_patch(source.size(), target.size(), read, write, why))
        fuzz_failure("a VCDIFF patch could not be written: " + why);
    std::string rebuilt;
    delta_io io = memory_io(written, rebuilt);
    if (read_vcdiff_patch(io, why) != delta_outcome::done || rebuilt != target)
        fuzz_failure("a VCDIFF patch written does not rebuild its result: " + why);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string patch(reinterpret_cast<const char*>(data), size);
    check_ips("PATCH" + patch);
    check_bps(patch);
    check_vcdiff(patch);
    check_vcdiff(std::string("\xD6\xC3\xC4\0", 4) + patch);
    check_bsdiff(patch);
    check_bsdiff("BSDIFF40" + patch);
    // The original with the input over its start, and the input alone: the
    // writer's copies, adds and runs, and a result longer than the original.
    std::string over = original();
    over.replace(0, std::min(patch.size(), over.size()), patch.substr(0, over.size()));
    check_vcdiff_writer(over + patch.substr(std::min(patch.size(), over.size())));
    // A BPS patch with its own CRC-32 right, so the fuzzer gets past it.
    if (size >= 4) {
        std::string framed = "BPS1" + patch.substr(4);
        if (framed.size() >= 16) {
            std::uint32_t crc = crc32_of(reinterpret_cast<const unsigned char*>(framed.data()), framed.size() - 4);
            for (int k = 0; k < 4; ++k)
                framed[framed.size() - 4 + k] = static_cast<char>(crc >> (8 * k) & 0xFF);
            check_bps(framed);
        }
    }
    return 0;
}
