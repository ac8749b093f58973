// export: a script's changes to one target as an IPS patch, or, given the
// original, as a BPS patch with the CRC-32 of the original, the result and
// the patch, or as a VCDIFF patch with the Adler-32 of every window. The
// script must name one target; where the original is given (for BPS and
// VCDIFF always, for IPS where a record needs a byte of it), the script's
// VER lines must hold in it.
#include "operation_support.h"

#include "bps_patch.h"
#include "ips_patch.h"
#include "vcdiff_patch.h"
#include "large_file.h"
#include "open_failure.h"
#include "printable.h"
#include "regular_file.h"
#include "script_check.h"
#include "verb_shell.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The original, read at offsets: never held whole, so an export takes
// memory in proportion to the script's changes, not to the files.
struct original_file {
    std::string path;
    std::FILE* stream = nullptr;
    std::uint64_t size = 0;
    mutable std::string read_failure;  // why a read failed, once one did
    ~original_file()
    {
        if (stream != nullptr)
            std::fclose(stream);  // read only: nothing is lost when this fails
    }
};

// count bytes at offset, zeros past the end; false, with why, where the
// file cannot be read there.
bool read_original(const original_file& original, std::uint64_t offset, std::size_t count, unsigned char* bytes,
                   std::string& why)
{
    std::memset(bytes, 0, count);
    if (offset >= original.size)
        return true;
    auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, original.size - offset));
    errno = 0;
    if (read_at(original.stream, offset, bytes, wanted) != wanted) {
        why = original.path + ": cannot be read: " + system_reason(errno);
        original.read_failure = why;
        return false;
    }
    return true;
}

int refuse(const operation_context& context, const std::string& why)
{
    std::fprintf(context.err, "patchscript: %s: cannot be exported: %s\n", printable(context.patch).c_str(),
                 why.c_str());
    return exit_negative;
}

int failed_read(const operation_context& context, const original_file& source)
{
    std::fprintf(context.err, "patchscript: %s\n", printable(source.read_failure).c_str());
    return exit_io_failed;
}

// The records of the changes, none longer than IPS takes. A record that
// would begin at the offset spelling "EOF" begins a byte earlier, with the
// byte before it: from the original where it is given (a zero of the
// growth where that byte lies past the original's end), else from the VER
// lines.
bool ips_records(const script_target& target, const byte_overlay& final, const original_file* source,
                 std::vector<ips_record>& records, std::string& why)
{
    for (const auto& [offset, bytes] : final) {
        for (std::size_t done = 0; done < bytes.size();) {
            std::uint64_t at = offset + done;
            if (at > IPS_LARGEST_OFFSET) {
                why = "a change at offset " + hex_offset(at) + " lies past the 16 MiB an IPS offset reaches";
                return false;
            }
            std::size_t count = std::min(bytes.size() - done, IPS_LARGEST_RECORD);
            // The next record must not begin at the footer's offset either.
            if (done + count < bytes.size() && at + count == IPS_FOOTER_OFFSET)
                --count;
            ips_record record;
            record.offset = static_cast<std::uint32_t>(at);
            record.bytes = bytes.substr(done, count);
            if (at == IPS_FOOTER_OFFSET) {
                unsigned char before = 0;
                if (source != nullptr) {
                    if (!read_original(*source, at - 1, 1, &before, why))
                        return false;
                } else if (!overlay_byte(target.originals, at - 1, before)) {
                    why = "a change begins at offset 00454f46, which IPS reads as its EOF footer, and no VER line "
                          "gives the byte before it to begin the record there: give the original too "
                          "(export SCRIPT --ips ORIGINAL)";
                    return false;
                }
                record.offset = static_cast<std::uint32_t>(at - 1);
                record.bytes.insert(record.bytes.begin(), static_cast<char>(before));
                if (record.bytes.size() > IPS_LARGEST_RECORD) {
                    record.bytes.pop_back();
                    --count;
                }
            }
            records.push_back(std::move(record));
            done += count;
        }
    }
    return true;
}

bool write_patch(const operation_context& context, const std::string& patch)
{
    return std::fwrite(patch.data(), 1, patch.size(), context.out) == patch.size() && std::fflush(context.out) == 0;
}

// False, with why, where a VER line of the script does not hold in the
// original.
bool holds_in(const script_target& target, const original_file& source, std::string& why)
{
    unsigned char found[65536];
    for (const auto& [offset, bytes] : target.originals) {
        for (std::size_t done = 0; done < bytes.size(); done += sizeof found) {
            std::size_t count = std::min(bytes.size() - done, sizeof found);
            if (!read_original(source, offset + done, count, found, why))
                return false;
            for (std::size_t k = 0; k < count; ++k) {
                std::uint64_t at = offset + done + k;
                if (at >= source.size || found[k] != static_cast<unsigned char>(bytes[done + k])) {
                    why = "the script does not apply to it: the byte at offset " + hex_offset(at) +
                          (at >= source.size ? " lies past its end" : " is not the one its VER lines give");
                    return false;
                }
            }
        }
    }
    return true;
}

// The BPS or VCDIFF patch of the original with the script's changes over
// it (bytes between its end and a change past it zero), streamed: for BPS
// the CRC-32 values in one pass and the patch in a second, for VCDIFF the
// patch in one.
int export_delta(const operation_context& context, const byte_overlay& final, const original_file& source)
{
    std::uint64_t end = overlay_end(final);
    if (context.format == patch_format::bps && end > BPS_LARGEST_RESULT)
        return refuse(context, "its result would pass the 1 GiB taken");
    std::uint64_t result_size = std::max(source.size, end);
    paired_chunk_reader read = [&](std::uint64_t offset, std::size_t count, unsigned char* source_bytes,
                                unsigned char* target_bytes, std::string& why) {
        if (!read_original(source, offset, count, source_bytes, why))
            return false;
        std::memcpy(target_bytes, source_bytes, count);
        overlay_apply(final, offset, count, target_bytes);
        return true;
    };
    std::uint32_t source_crc = 0;
    std::uint32_t result_crc = 0;
    std::string why;
    if (context.format == patch_format::bps && !bps_crcs(source.size, result_size, read, source_crc, result_crc, why)) {
        std::fprintf(context.err, "patchscript: %s\n", printable(why).c_str());
        return exit_io_failed;
    }
    bool write_failed = false;
    patch_piece_writer write = [&](const std::string& piece) {
        write_failed = write_failed || std::fwrite(piece.data(), 1, piece.size(), context.out) != piece.size();
        return !write_failed;
    };
    bool streamed = context.format == patch_format::bps
                        ? stream_bps_patch(source.size, result_size, source_crc, result_crc, read, write, why)
                        : stream_vcdiff_patch(source.size, result_size, read, write, why);
    // Output that cannot be written is said by whoever opened it (standard
    // output, -o FILE); what went wrong with the original is said here.
    if (write_failed || std::fflush(context.out) != 0)
        return exit_io_failed;
    if (!streamed) {
        std::string failure = source.read_failure.empty() ? source.path + ": " + why : source.read_failure;
        std::fprintf(context.err, "patchscript: %s\n", printable(failure).c_str());
        return exit_io_failed;
    }
    return exit_success;
}

} // namespace

int export_script(const operation_context& context)
{
    walk_options options;
    options.collect_originals = true;
    options.script_only = true;
    options.label = patch_label(context);  // as the command line named it, not as -C made it
    walk_result walked = walk_script(context.patch, options);
    if (walked.how != script_walk::read_to_end)
        return report_walk(context, walked, exit_negative);
    if (walked.targets.size() != 1) {
        std::string names;
        for (const auto& target : walked.targets)
            names += (names.empty() ? "" : ", ") + printable(target->path);
        return refuse(context, "an IPS, BPS or VCDIFF patch holds one file, and the script names " +
                                   std::to_string(walked.targets.size()) + (names.empty() ? "" : ": " + names));
    }
    script_target& target = *walked.targets.front();
    const byte_overlay& final = final_bytes(target);
    std::string why;
    original_file source;
    bool has_source = !context.original.empty();
    if (has_source) {
        regular_file opened = open_regular_file(context.original, file_access::read, path_lookup::as_written);
        if (opened.stream == nullptr) {
            std::fprintf(context.err, "patchscript: %s: cannot be read: %s\n", printable(context.original).c_str(),
                         open_failure_text(context.original, opened.not_regular ? EINVAL : opened.error, "a file").c_str());
            return exit_io_failed;
        }
        std::setvbuf(opened.stream, nullptr, _IONBF, 0);  // read at offsets
        source.path = context.original;
        source.stream = opened.stream;
        source.size = opened.size;
        if (!holds_in(target, source, why))
            return source.read_failure.empty() ? refuse(context, printable(context.original) + ": " + why)
                                               : failed_read(context, source);
    }
    if (context.format == patch_format::ips) {
        std::vector<ips_record> records;
        if (!ips_records(target, final, has_source ? &source : nullptr, records, why))
            return source.read_failure.empty() ? refuse(context, why) : failed_read(context, source);
        return write_patch(context, write_ips_patch(records)) ? exit_success : exit_io_failed;
    }
    return export_delta(context, final, source);
}
