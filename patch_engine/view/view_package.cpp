/*
 * Describes package entries as pieces and joins them into a whole package. An entry's record is
 * three zero-terminated texts, the data size and, for non-empty data, a block count and the
 * blocks, each with 4 bytes ahead of its data. Records are cut from an existing package or built
 * around blocks already lying in a file; lay_out_package then puts a prefix with header, offsets
 * and texts before them.
 */
#include "view_package.h"

#include "package_format.h"
#include "package_writer.h"

#include <algorithm>

namespace {

std::uint64_t texts_size(const std::string& name, const std::string& text2, const std::string& text3)
{
    // The 3 is for the terminators: texts of 5, 0 and 2 bytes take 10.
    return name.size() + text2.size() + text3.size() + 3;
}

std::string data_head(std::uint32_t data_size)
{
    unsigned char head[8];
    put_le32(head, data_size);
    // Empty data has no block count, so its head is 4 bytes, not 8.
    if (data_size == 0)
        return std::string(reinterpret_cast<char*>(head), 4);
    put_le32(head + 4, static_cast<std::uint32_t>(block_count_for(data_size)));
    return std::string(reinterpret_cast<char*>(head), 8);
}

} // namespace

view_entry entry_in(const view_content& base, const entry_head& head)
{
    view_entry entry;
    entry.name = head.name;
    entry.text2 = head.text2;
    entry.text3 = head.text3;
    entry.data_size = head.data_size;
    append_slice(entry.record, base, head.offset, entry_record_size(head.name, head.text2, head.text3, head.data_size));
    return entry;
}

view_entry new_entry(const std::string& name, const std::string& text2, const std::string& text3,
                     std::uint32_t data_size, int source, std::uint64_t blocks_start)
{
    view_entry entry;
    entry.name = name;
    entry.text2 = text2;
    entry.text3 = text3;
    entry.data_size = data_size;
    std::string texts = name + '\0' + text2 + '\0' + text3 + '\0' + data_head(data_size);
    append_bytes(entry.record, std::move(texts));
    // The file must already hold the blocks in record form, as the 4 bytes ahead of each are taken
    // along with the data.
    if (data_size > 0)
        append_file_range(entry.record, source, blocks_start, data_size + 4 * block_count_for(data_size));
    return entry;
}

view_content entry_data(const view_entry& entry)
{
    view_content data;
    // The 8 passes the size and the block count. Empty data lacks the count, but then the loop
    // does not run.
    std::uint64_t at = texts_size(entry.name, entry.text2, entry.text3) + 8;
    for (std::uint64_t left = entry.data_size; left > 0;) {
        std::uint64_t block = std::min<std::uint64_t>(left, BLOCK_LIMIT);
        append_slice(data, entry.record, at + 4, block);
        at += 4 + block;
        left -= block;
    }
    return data;
}

view_content data_of_head(int source, const entry_head& head)
{
    view_content data;
    std::uint64_t at = head.blocks_start;
    // The same walk as in entry_data, but with offsets in the source file itself, so no record is
    // needed.
    for (std::uint64_t left = head.data_size; left > 0;) {
        std::uint64_t block = std::min<std::uint64_t>(left, BLOCK_LIMIT);
        append_file_range(data, source, at + 4, block);
        at += 4 + block;
        left -= block;
    }
    return data;
}

bool lay_out_package(const view_package& package, view_content& bytes, std::string& problem)
{
    // More slots than entries may be kept; the spare ones stay zero from the prefix's fill.
    std::size_t declared = std::max<std::size_t>(package.declared, package.entries.size());
    if (declared > DECLARED_COUNT_LIMIT) {
        problem = "would hold more than 65,535 entries";
        return false;
    }
    for (const std::string* text : {&package.text1, &package.text2})
        if (const char* why = text_problem(*text)) {
            problem = std::string("a header text ") + why;
            return false;
        }
    std::uint64_t size = package_prefix_size(static_cast<std::uint16_t>(declared), package.text1, package.text2);
    std::string prefix(static_cast<std::size_t>(size), '\0');
    auto* out = reinterpret_cast<unsigned char*>(&prefix[0]);
    package_header header;
    header.entry_count = static_cast<std::uint16_t>(package.entries.size());
    header.text1_offset = static_cast<std::uint32_t>(data_area_offset(static_cast<std::uint16_t>(declared)));
    header.text2_offset = static_cast<std::uint32_t>(header.text1_offset + package.text1.size() + 1);
    encode_package_header(header, out);
    std::copy(package.text1.begin(), package.text1.end(), prefix.begin() + header.text1_offset);
    std::copy(package.text2.begin(), package.text2.end(), prefix.begin() + header.text2_offset);
    for (std::size_t k = 0; k < package.entries.size(); ++k) {
        // Stops before an offset too large for its slot is written; the check after the loop then
        // refuses the package.
        if (size > PACKAGE_SIZE_LIMIT)
            break;
        // With a prefix of 100 bytes and records of 40 and 60, the slots get 100 and 140, and size
        // ends at 200.
        put_le32(out + PACKAGE_HEADER_SIZE + OFFSET_SLOT_SIZE * k, static_cast<std::uint32_t>(size));
        size += package.entries[k].record.size();
    }
    if (size > PACKAGE_SIZE_LIMIT) {
        problem = "would pass the 4 GiB limit";
        return false;
    }
    // Replaced only once every check has passed, so a refusal leaves the caller's bytes as they
    // were.
    bytes = view_content();
    append_bytes(bytes, std::move(prefix));
    // Must follow the order of the slots, or the offsets would point to the wrong records.
    for (const view_entry& entry : package.entries)
        append_slice(bytes, entry.record, 0, entry.record.size());
    return true;
}
