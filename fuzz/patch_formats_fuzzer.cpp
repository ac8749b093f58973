// Fuzzes the readers of IPS and BPS patches, which come from anywhere, over
// a fixed original: they must never crash, hang or read out of bounds; a
// BPS patch applied must give a result of the size it declares; and what
// the writers make must read back as what was written: an IPS patch's
// records, and a BPS patch that rebuilds its result exactly.
#include "bps_patch.h"
#include "crc32.h"
#include "fuzz_scratch.h"
#include "ips_patch.h"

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
    std::string target;
    if (!apply_bps_actions(patch, header, original(), target, error))
        return;
    if (target.size() != header.target_size)
        fuzz_failure("a BPS result is not the size its patch declares");
    // The linear patch of that result rebuilds it.
    std::string written = write_bps_patch(original(), target);
    bps_header again;
    std::string rebuilt;
    if (!read_bps_header(written, again, error) || !apply_bps_actions(written, again, original(), rebuilt, error) ||
        rebuilt != target)
        fuzz_failure("a BPS patch written does not rebuild its result: " + error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string patch(reinterpret_cast<const char*>(data), size);
    check_ips("PATCH" + patch);
    check_bps(patch);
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
