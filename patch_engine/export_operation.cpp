// export: a script's changes to one target as an IPS patch, or, given the
// original, as a BPS patch with the CRC-32 of the original, the result and
// the patch. The script must name one target; where the original is given
// (for BPS always, for IPS where a record needs a byte of it), the script's
// VER lines must hold in it.
#include "patch_operations.h"

#include "bps_patch.h"
#include "verb_shell.h"
#include "ips_patch.h"
#include "printable.h"
#include "script_check.h"

#include <cstdio>
#include <vector>

namespace {

int refuse(const operation_context& context, const std::string& why)
{
    std::fprintf(context.err, "patchscript: %s: cannot be exported: %s\n", printable(context.first).c_str(),
                 why.c_str());
    return exit_negative;
}

std::string hex_offset(std::uint64_t offset)
{
    char text[24];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(offset));
    return text;
}

// The records of the changes, none longer than IPS takes. A record that
// would begin at the offset spelling "EOF" begins a byte earlier, with the
// byte before it: from the original where it is given (a zero of the
// growth where that byte lies past the original's end), else from the VER
// lines.
bool ips_records(const script_target& target, const byte_overlay& final, const std::string* source,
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
                    if (at - 1 < source->size())
                        before = static_cast<unsigned char>((*source)[static_cast<std::size_t>(at - 1)]);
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
bool holds_in(const script_target& target, const std::string& source, std::string& why)
{
    for (const auto& [offset, bytes] : target.originals) {
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            if (offset + k >= source.size() || source[static_cast<std::size_t>(offset + k)] != bytes[k]) {
                why = "the script does not apply to it: the byte at offset " + hex_offset(offset + k) +
                      (offset + k >= source.size() ? " lies past its end" : " is not the one its VER lines give");
                return false;
            }
        }
    }
    return true;
}

// The original with the script's changes over it, bytes between its end and
// a change past it zero.
bool result_of(const byte_overlay& final, const std::string& source, std::string& result, std::string& why)
{
    result = source;
    std::uint64_t end = overlay_end(final);
    if (end > BPS_LARGEST_TARGET) {
        why = "its result would pass the 1 GiB taken";
        return false;
    }
    if (end > result.size())
        result.resize(static_cast<std::size_t>(end), '\0');
    for (const auto& [offset, bytes] : final)
        result.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
    return true;
}

} // namespace

int export_script(const operation_context& context)
{
    walk_options options;
    options.collect_originals = true;
    options.script_only = true;
    walk_result walked = walk_script(context.first, options);
    if (walked.how != script_walk::read_to_end)
        return report_walk(context, walked, exit_negative);
    if (walked.targets.size() != 1) {
        std::string names;
        for (const auto& target : walked.targets)
            names += (names.empty() ? "" : ", ") + printable(target->path);
        return refuse(context, "an IPS or BPS patch holds one file, and the script names " +
                                   std::to_string(walked.targets.size()) + (names.empty() ? "" : ": " + names));
    }
    script_target& target = *walked.targets.front();
    const byte_overlay& final = final_bytes(target);
    std::string why;
    std::string source;
    std::string error;
    bool has_source = !context.second.empty();
    if (has_source && !read_whole_file(context.second, source, error)) {
        std::fprintf(context.err, "patchscript: %s\n", printable(error).c_str());
        return exit_io_failed;
    }
    if (has_source && !holds_in(target, source, why))
        return refuse(context, printable(context.second) + ": " + why);
    if (!context.bps) {
        std::vector<ips_record> records;
        if (!ips_records(target, final, has_source ? &source : nullptr, records, why))
            return refuse(context, why);
        return write_patch(context, write_ips_patch(records)) ? exit_success : exit_io_failed;
    }
    std::string result;
    if (!result_of(final, source, result, why))
        return refuse(context, why);
    return write_patch(context, write_bps_patch(source, result)) ? exit_success : exit_io_failed;
}
