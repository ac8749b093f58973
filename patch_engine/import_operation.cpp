// import: an IPS or BPS patch as a patch script that verifies first: the
// result is built in memory, put in a temporary file, and make writes the
// script between the original and it (its header with both digests, a VER
// line under every change, then the CHA lines). A BPS patch's CRC-32 of the original
// is checked before anything is written, and that of the result after.
#include "patch_operations.h"

#include "bps_patch.h"
#include "crc32.h"
#include "verb_shell.h"
#include "ips_patch.h"
#include "large_file.h"
#include "printable.h"
#include "scratch_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int refuse(const operation_context& context, const std::string& why)
{
    std::fprintf(context.err, "patchscript: %s: cannot be imported: %s\n", printable(context.first).c_str(),
                 why.c_str());
    return exit_negative;
}

int failed(const operation_context& context, const std::string& error)
{
    std::fprintf(context.err, "patchscript: %s\n", printable(error).c_str());
    return exit_io_failed;
}

std::string hex32(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// make's script from the original to the result, which waits in a
// temporary file for make to read.
int script_of_result(const operation_context& context, const std::string& result)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_scratch_file(), std::fclose);
    if (!file)
        return failed(context, std::string("a temporary file cannot be made: ") + std::strerror(errno));
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    if (!write_at(file.get(), 0, result.data(), result.size()))
        return failed(context, std::string("a temporary file cannot be written: ") + std::strerror(errno));
    operation_context original = context;
    original.first = context.second;
    return make_script_with_result(original, file.get(), result.size(), "the result of " + context.first);
}

int import_ips(const operation_context& context, const std::string& patch, const std::string& source)
{
    ips_patch records;
    std::string error;
    if (!read_ips_patch(patch, records, error))
        return refuse(context, "the IPS patch is damaged: " + error);
    if (records.cuts && records.cut_size < source.size())
        return refuse(context, "the IPS patch cuts the file to " + std::to_string(records.cut_size) +
                                   " bytes, shorter than the original's " + std::to_string(source.size()) +
                                   ", and a patch script cannot shorten a file");
    // Records in the patch's order, later ones winning; past the end the
    // file grows, and what lies between is zero. Offsets stay below 16 MiB.
    std::string result = source;
    for (const ips_record& record : records.records) {
        std::size_t end = record.offset + record.bytes.size();
        if (end > result.size())
            result.resize(end, '\0');
        result.replace(record.offset, record.bytes.size(), record.bytes);
    }
    if (records.cuts)
        result.resize(records.cut_size, '\0');
    return script_of_result(context, result);
}

int import_bps(const operation_context& context, const std::string& patch, const std::string& source)
{
    bps_header header;
    std::string error;
    if (!read_bps_header(patch, header, error))
        return refuse(context, "the BPS patch " + error);
    std::uint32_t source_crc = crc32_of(reinterpret_cast<const unsigned char*>(source.data()), source.size());
    if (header.source_size != source.size() || header.source_crc != source_crc)
        return refuse(context, "it was made for another original: " + std::to_string(header.source_size) +
                                   " bytes, CRC-32 " + hex32(header.source_crc) + "; " + context.second + " is " +
                                   std::to_string(source.size()) + " bytes, CRC-32 " + hex32(source_crc));
    if (header.target_size < header.source_size)
        return refuse(context, "its result of " + std::to_string(header.target_size) +
                                   " bytes is shorter than the original, and a patch script cannot shorten a file");
    std::string target;
    if (!apply_bps_actions(patch, header, source, target, error))
        return refuse(context, "the BPS patch is damaged: " + error);
    std::uint32_t target_crc = crc32_of(reinterpret_cast<const unsigned char*>(target.data()), target.size());
    if (target_crc != header.target_crc)
        return refuse(context, "the result's CRC-32 is " + hex32(target_crc) + ", not the " + hex32(header.target_crc) +
                                   " the patch promises");
    return script_of_result(context, target);
}

} // namespace

int import_patch(const operation_context& context)
{
    std::string patch;
    std::string source;
    std::string error;
    if (!read_whole_file(context.first, patch, error) || !read_whole_file(context.second, source, error))
        return failed(context, error);
    if (is_bps_patch(patch))
        return import_bps(context, patch, source);
    if (is_ips_patch(patch))
        return import_ips(context, patch, source);
    return refuse(context, "it begins neither as an IPS patch (PATCH) nor as a BPS patch (BPS1)");
}
