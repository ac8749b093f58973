// import: an IPS, BPS, VCDIFF or BSDIFF40 patch as a patch script that
// verifies first: the result is built, put in a temporary file, and make
// writes the script between the original and it (its header with both
// digests, a VER line under every change, then the CHA lines). An IPS
// patch, of at most a 16 MiB result, is built in memory; a BPS patch and its
// original are read whole, its CRC-32 of the original checked before
// anything is made, and its result (up to 1 GiB) goes to the temporary file
// a piece at a time, its CRC-32 checked after. VCDIFF and BSDIFF40 patches
// stream: the patch and the original are read at offsets and the result
// goes to the temporary file a piece at a time.
#include "operation_support.h"
#include "whole_file.h"

#include "bps_patch.h"
#include "bsdiff_patch.h"
#include "crc32.h"
#include "ips_patch.h"
#include "large_file.h"
#include "open_failure.h"
#include "patch_script_writer.h"
#include "printable.h"
#include "regular_file.h"
#include "scratch_file.h"
#include "vcdiff_patch.h"
#include "verb_shell.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A result shorter than the original: what a script cannot do, and what can.
const char* const CANNOT_SHORTEN = ", and a patch script cannot shorten a file; a fix kit carries it (make --kit)";

int refuse(const operation_context& context, const std::string& why)
{
    std::fprintf(context.err, "patchscript: %s: cannot be imported: %s\n", printable(context.patch).c_str(),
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

// The temporary file a streamed result is made in: a decoder appends to it
// and reads back what it copies; the first failure is kept, to be said.
struct result_file {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream{nullptr, std::fclose};
    std::uint64_t size = 0;
    std::string failure;

    // Makes the file and points io's result ends at it; false where it
    // cannot be made (errno set).
    bool open(delta_io& io)
    {
        stream.reset(open_scratch_file());
        if (!stream)
            return false;
        std::setvbuf(stream.get(), nullptr, _IONBF, 0);
        io.read_result = [this](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
            errno = 0;
            if (read_at(stream.get(), offset, bytes, count) == count)
                return true;
            failure = std::string("a temporary file cannot be read: ") + system_reason(errno);
            return false;
        };
        io.append_result = [this](const unsigned char* bytes, std::size_t count) {
            if (!write_at(stream.get(), size, bytes, count)) {
                failure = std::string("a temporary file cannot be written: ") + system_reason(errno);
                return false;
            }
            size += count;
            return true;
        };
        return true;
    }
};

// make's script from the original to the result, which waits in its
// temporary file for make to read.
int script_of_result(const operation_context& context, const result_file& result)
{
    return make_script_with_result(context, result.stream.get(), result.size, "the result of " + context.patch);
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
                                   CANNOT_SHORTEN);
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
    delta_io io;
    result_file file;
    if (!file.open(io))
        return failed(context, std::string("a temporary file cannot be made: ") + system_reason(errno));
    if (!io.append_result(reinterpret_cast<const unsigned char*>(result.data()), result.size()))
        return failed(context, file.failure);
    return script_of_result(context, file);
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
                                   " bytes, CRC-32 " + hex32(header.source_crc) + "; " + context.original + " is " +
                                   std::to_string(source.size()) + " bytes, CRC-32 " + hex32(source_crc));
    if (header.result_size < header.source_size)
        return refuse(context, "its result of " + std::to_string(header.result_size) +
                                   " bytes is shorter than the original" + std::string(CANNOT_SHORTEN));
    delta_io io;
    result_file result;
    if (!result.open(io))
        return failed(context, std::string("a temporary file cannot be made: ") + system_reason(errno));
    std::uint32_t result_crc = 0;
    delta_outcome outcome = stream_bps_actions(patch, header, source, io, result_crc, error);
    if (outcome == delta_outcome::failed_io)
        return failed(context, result.failure);
    if (outcome == delta_outcome::refused)
        return refuse(context, "the BPS patch is damaged: " + error);
    if (result_crc != header.result_crc)
        return refuse(context, "the result's CRC-32 is " + hex32(result_crc) + ", not the " + hex32(header.result_crc) +
                                   " the patch promises");
    return script_of_result(context, result);
}

// A file read at offsets; the first failure of a read is kept, to be said.
// The original is read through a few blocks kept in memory: a VCDIFF
// window's copies fall near one another in its segment, so most are served
// from a block already read, and memory stays that of the blocks, whatever
// the file's size.
struct input_file {
    static constexpr std::size_t BLOCK = 1024 * 1024;
    static constexpr std::size_t BLOCKS_KEPT = 16;

    std::string path;
    std::FILE* stream = nullptr;
    std::uint64_t size = 0;
    std::string failure;
    std::vector<std::vector<unsigned char>> blocks;  // BLOCKS_KEPT slots, each made when first used
    std::vector<std::uint64_t> block_numbers;        // which block each slot holds

    ~input_file()
    {
        if (stream != nullptr)
            std::fclose(stream);  // read only: nothing is lost when this fails
    }

    bool read(std::uint64_t offset, std::size_t count, unsigned char* bytes)
    {
        errno = 0;
        if (read_at(stream, offset, bytes, count) == count)
            return true;
        return read_failed();
    }

    bool read_failed()
    {
        if (failure.empty())
            failure = path + ": cannot be read: " +
                      (errno != 0 ? system_reason(errno) : std::string("it was shortened while it was read"));
        return false;
    }

    // As read, through the blocks kept.
    bool read_kept(std::uint64_t offset, std::size_t count, unsigned char* bytes)
    {
        if (blocks.empty()) {
            blocks.resize(BLOCKS_KEPT);
            block_numbers.assign(BLOCKS_KEPT, 0);
        }
        while (count > 0) {
            std::uint64_t number = offset / BLOCK;
            std::size_t slot = static_cast<std::size_t>(number % BLOCKS_KEPT);
            std::vector<unsigned char>& block = blocks[slot];
            if (block.empty() || block_numbers[slot] != number) {
                std::uint64_t start = number * BLOCK;
                block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, size - start)));
                if (!read(start, block.size(), block.data())) {
                    block.clear();
                    return false;
                }
                block_numbers[slot] = number;
            }
            auto within = static_cast<std::size_t>(offset - number * BLOCK);
            if (within >= block.size()) {
                errno = 0;  // past the end the file had when it was opened
                return read_failed();
            }
            std::size_t piece = std::min(count, block.size() - within);
            std::memcpy(bytes, block.data() + within, piece);
            bytes += piece;
            offset += piece;
            count -= piece;
        }
        return true;
    }
};

bool open_input(const std::string& path, input_file& file, std::string& error)
{
    regular_file opened = open_regular_file(path, file_access::read, path_lookup::as_written);
    if (opened.stream == nullptr) {
        error = path + ": cannot be read: " + open_failure_text(path, opened.not_regular ? EINVAL : opened.error, "a file");
        return false;
    }
    std::setvbuf(opened.stream, nullptr, _IONBF, 0);  // read at offsets
    file.path = path;
    file.stream = opened.stream;
    file.size = opened.size;
    return true;
}

// The first bytes of the file, where they can be read.
std::string head_of(input_file& file)
{
    unsigned char bytes[PATCH_HEAD_SIZE] = {};
    auto count = static_cast<std::size_t>(std::min<std::uint64_t>(file.size, sizeof bytes));
    if (!file.read(0, count, bytes))
        return "";
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

// The result of a VCDIFF or BSDIFF40 patch, made into the temporary file,
// then make's script from the original to it.
int import_delta(const operation_context& context, input_file& patch, input_file& source, bool vcdiff)
{
    delta_io io;
    result_file result;
    if (!result.open(io))
        return failed(context, std::string("a temporary file cannot be made: ") + system_reason(errno));
    io.patch_size = patch.size;
    io.read_patch = [&patch](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
        return patch.read(offset, count, bytes) ? count : 0;
    };
    io.source_size = source.size;
    io.read_source = [&source](std::uint64_t offset, std::size_t count, unsigned char* bytes) {
        return source.read_kept(offset, count, bytes);
    };
    io.largest_result = std::max<std::uint64_t>(source.size, LARGEST_LINE_OFFSET + 1);

    std::string why;
    if (!vcdiff) {
        // The size is declared first: a shorter result is refused before
        // anything is made.
        std::uint64_t declared = 0;
        bool failed_io = false;
        if (!read_bsdiff_size(io, declared, failed_io, why))
            return failed_io ? failed(context, patch.failure) : refuse(context, why);
        if (declared < source.size)
            return refuse(context, "its result of " + std::to_string(declared) + " bytes is shorter than the " +
                                       std::to_string(source.size) +
                                       " of the original" + std::string(CANNOT_SHORTEN));
    }
    delta_outcome outcome = vcdiff ? read_vcdiff_patch(io, why) : read_bsdiff_patch(io, why);
    if (outcome == delta_outcome::failed_io)
        return failed(context, !patch.failure.empty()    ? patch.failure
                               : !source.failure.empty() ? source.failure
                                                         : result.failure);
    if (outcome == delta_outcome::refused)
        return refuse(context, why);
    if (result.size < source.size)
        return refuse(context, "its result of " + std::to_string(result.size) + " bytes is shorter than the " +
                                   std::to_string(source.size) +
                                   " of the original" + std::string(CANNOT_SHORTEN));
    return script_of_result(context, result);
}

} // namespace

int import_patch(const operation_context& context)
{
    input_file patch_file;
    input_file source_file;
    std::string error;
    if (!open_input(context.patch, patch_file, error) || !open_input(context.original, source_file, error))
        return failed(context, error);
    std::string head = head_of(patch_file);
    if (head.empty() && patch_file.size > 0)
        return failed(context, patch_file.failure);
    const patch_format_entry* format = patch_format_of(head);
    if (format == nullptr) {
        std::string why = "it begins as none of the patches read: " + patch_formats_read();
        // The slip of giving the two the other way round.
        if (const patch_format_entry* named = patch_format_of(head_of(source_file)))
            why += "; " + printable(context.original) + " is " + named->described +
                   ": the patch comes first, then the original";
        return refuse(context, why);
    }
    if (format->streamed)
        return import_delta(context, patch_file, source_file, format->format == patch_format::vcdiff);
    std::string patch;
    std::string source;
    if (!read_whole_file(context.patch, patch, error) || !read_whole_file(context.original, source, error))
        return failed(context, error);
    format = patch_format_of(patch.substr(0, PATCH_HEAD_SIZE));
    if (format != nullptr && format->format == patch_format::bps)
        return import_bps(context, patch, source);
    if (format != nullptr && format->format == patch_format::ips)
        return import_ips(context, patch, source);
    return refuse(context, "it changed while it was read");
}
