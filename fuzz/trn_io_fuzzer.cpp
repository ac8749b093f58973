// Fuzzes libtrn's trn_open_io and trn_read over a source that lets them
// down: the input's first four bytes say from which read on every read
// fails, by how many bytes every read comes up short, and how far the size
// the source gives is off; the rest is the package. The library must never
// crash or hang, and never give bytes that are not the package's: a read
// that fails is TRN_ERROR_READ and never makes a package look sound or
// damaged; a short read or a wrong size never lets a sound package open.
#include "fuzz_scratch.h"
#include "support/package_reader.h"
#include "trn.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct faulty_source {
    const std::string* bytes = nullptr;
    unsigned reads_until_failure = 0;  // UINT16_MAX: none fails
    std::size_t short_by = 0;
    std::int64_t size_off_by = 0;
    unsigned reads = 0;
    bool failed = false;  // a read has failed
    bool cut = false;     // a read came up short of what the bytes hold
};

int read_faulty(void* user, uint64_t offset, void* buffer, size_t size, size_t* done)
{
    auto source = static_cast<faulty_source*>(user);
    *done = 0;
    if (source->reads_until_failure != UINT16_MAX && source->reads++ >= source->reads_until_failure) {
        source->failed = true;
        return 1;
    }
    const std::string& bytes = *source->bytes;
    std::size_t available = offset >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - offset);
    std::size_t given = available - std::min(available, source->short_by);
    source->cut = source->cut || given < available;
    if (given > 0)
        std::memcpy(buffer, bytes.data() + offset, given);
    *done = given;
    return 0;
}

int size_of_faulty(void* user, uint64_t* size)
{
    auto source = static_cast<faulty_source*>(user);
    std::int64_t real = static_cast<std::int64_t>(source->bytes->size());
    *size = static_cast<uint64_t>(std::max<std::int64_t>(0, real + source->size_off_by));
    return 0;
}

bool is_code(int code)
{
    return (code >= TRN_OK && code <= TRN_ERROR_MEMORY) || code == TRN_ERROR_NOT_PACKAGE;
}

// Reads every entry in pieces across the block edges; the bytes that come
// must be the package's, whatever else fails. True when every entry read
// whole (block lengths are checked here, not at the open).
bool read_entries(trn_package* package, const read_package* parsed)
{
    bool whole = true;
    for (uint32_t k = 0; k < trn_entry_count(package); ++k) {
        trn_entry entry;
        if (trn_entry_at(package, k, &entry) != TRN_OK)
            fuzz_failure("trn_entry_at failed on an open package");
        std::string data(static_cast<std::size_t>(entry.data_size), '\0');
        for (std::size_t at = 0; at < data.size();) {
            std::size_t done = 0;
            int code = trn_read(package, k, at, &data[at], std::min<std::size_t>(8185, data.size() - at), &done);
            if (!is_code(code) || done > data.size() - at)
                fuzz_failure("trn_read gave a code or a count that cannot be");
            if (code != TRN_OK) {
                whole = false;
                break;
            }
            if (parsed != nullptr && data.compare(at, done, parsed->entries[k].data, at, done) != 0)
                fuzz_failure("trn_read gave bytes that are not the entry's");
            if (done == 0)
                fuzz_failure("trn_read stopped before the end of the data");
            at += done;
        }
    }
    return whole;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::string package(reinterpret_cast<const char*>(data) + 4, size - 4);
    faulty_source source;
    source.bytes = &package;
    source.reads_until_failure = data[0] == 0xFF ? UINT16_MAX : data[0];
    source.short_by = data[1] & 0x0F;
    source.size_off_by = static_cast<std::int8_t>(data[2]);
    (void)data[3];  // kept for later kinds of fault

    read_package parsed;
    std::string error;
    bool accepted = parse_package(package, parsed, error);
    trn_io io{read_faulty, size_of_faulty, &source};
    trn_package* opened = reinterpret_cast<trn_package*>(&source);
    int code = trn_open_io(&io, &opened);
    if (!is_code(code))
        fuzz_failure("trn_open_io gave a code that cannot be: " + std::to_string(code));
    if (code != TRN_OK && opened != nullptr)
        fuzz_failure("a failed open left a package in *out");
    bool read_whole = code == TRN_OK && read_entries(opened, accepted && source.size_off_by == 0 ? &parsed : nullptr);
    trn_close(opened);
    bool faults = source.failed || source.cut || source.size_off_by != 0;
    if (read_whole && !accepted && source.size_off_by == 0)
        fuzz_failure("a package the reader refuses (" + error + ") read whole");
    if (code == TRN_OK && accepted && (source.cut || source.size_off_by != 0))
        fuzz_failure("a short read or a wrong size let a sound package open");
    if (source.failed && code != TRN_OK && code != TRN_ERROR_READ && !source.cut && source.size_off_by == 0 &&
        accepted)
        fuzz_failure("a failed read made a sound package look damaged: " + std::to_string(code));
    if (!faults && accepted != read_whole)
        fuzz_failure("with no fault the library says " + std::to_string(code) + ", the reader " +
                     (accepted ? "sound" : error));
    return 0;
}
