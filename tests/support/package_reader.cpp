/*
 * Walks a package front to back in one pass and stops at the first value that breaks the layout.
 * Both public parsers turn their input into a stream and a size for parse_package_stream, which
 * takes the header, the offset table, two header texts and then the entries. One byte_cursor goes
 * through all these steps, so its position is the true offset that stored offsets are checked
 * against, and the steps must run in file order. A failure comes back as false with a message in
 * error.
 */
#include "package_reader.h"

#include <fstream>
#include <istream>
#include <sstream>

namespace {

// Counts the bytes it takes and refuses to go past size_, so at_ never exceeds size_. It keeps a
// reference to the stream, which must outlive it.
class byte_cursor {
public:
    byte_cursor(std::istream& in, std::uint64_t size) : in_(in), size_(size) {}

    std::uint64_t position() const { return at_; }
    bool at_end() const { return at_ == size_; }

    bool take_u16(std::uint32_t& value) { return take_le(2, value); }
    bool take_u32(std::uint32_t& value) { return take_le(4, value); }

    bool take_bytes(std::uint64_t count, std::string& out)
    {
        // A subtraction, because at_ + count could wrap. Checking before the resize also keeps a
        // bogus length from allocating memory for bytes the package does not have.
        if (count > size_ - at_)
            return false;
        out.resize(static_cast<std::size_t>(count));
        in_.read(&out[0], static_cast<std::streamsize>(count));
        at_ += count;
        return static_cast<bool>(in_);
    }

    bool take_text(std::string& text)
    {
        // The closing NUL is consumed but not stored, so an empty text still moves the position by
        // one. Reaching the end without a NUL is a failure.
        text.clear();
        while (at_ < size_) {
            int c = in_.get();
            ++at_;
            if (c == std::char_traits<char>::eof())
                return false;
            if (c == 0)
                return true;
            text += static_cast<char>(c);
        }
        return false;
    }

private:
    bool take_le(int width, std::uint32_t& value)
    {
        std::string raw;
        if (!take_bytes(static_cast<std::uint64_t>(width), raw))
            return false;
        // The lowest byte is stored first, so the loop starts at the last: F8 1F 00 00 gives
        // 0x1FF8, or 8184. Without the unsigned char cast, bytes from 0x80 up could be
        // sign-extended.
        value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
        return true;
    }

    std::istream& in_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
};

constexpr std::uint32_t block_size = 8184;

bool fail(std::string& error, const std::string& what)
{
    error = what;
    return false;
}

bool read_entry_data(byte_cursor& cursor, read_entry& entry, std::size_t index, bool keep_data,
                     const block_visitor& visit_block, std::string& error)
{
    std::uint32_t data_size = 0;
    if (!cursor.take_u32(data_size))
        return fail(error, "data_size cut off");
    entry.data_size = data_size;
    // An entry without data ends here: no block_count follows, and data_all_zero stays true.
    if (data_size == 0)
        return true;
    std::uint32_t block_count = 0;
    if (!cursor.take_u32(block_count))
        return fail(error, "block_count cut off");
    // Rounds up, in 64 bits because the sum could overflow 32. A data_size of 10000 gives 18183 /
    // 8184 = 2 blocks, of 8184 and 1816 bytes.
    if (block_count != (std::uint64_t{data_size} + block_size - 1) / block_size)
        return fail(error, "block_count does not match data_size");
    std::uint64_t total = 0;
    for (std::uint32_t b = 0; b < block_count; ++b) {
        std::uint32_t length = 0;
        if (!cursor.take_u32(length))
            return fail(error, "block length cut off");
        bool last = b + 1 == block_count;
        if (length == 0 || length > block_size || (!last && length != block_size))
            return fail(error, "block " + std::to_string(b) + " has length " + std::to_string(length));
        std::string block;
        if (!cursor.take_bytes(length, block))
            return fail(error, "block data cut off");
        entry.block_lengths.push_back(length);
        if (block.find_first_not_of('\0') != std::string::npos)
            entry.data_all_zero = false;
        if (keep_data)
            entry.data += block;
        if (visit_block && !visit_block(index, block))
            return fail(error, "block " + std::to_string(b) + " rejected");
        total += length;
    }
    // The last block may have any length from 1 to 8184, so a wrong one shows up only in this sum.
    if (total != data_size)
        return fail(error, "block lengths do not add up to data_size");
    return true;
}

bool read_header(byte_cursor& cursor, read_package& package, std::uint32_t& entry_count,
                 std::string& error)
{
    std::string signature, tag;
    std::uint32_t signature_value = 0, tag_value = 0;
    if (!cursor.take_bytes(8, signature) || !cursor.take_u32(signature_value) ||
        !cursor.take_bytes(4, tag) || !cursor.take_u32(tag_value) || !cursor.take_u16(entry_count) ||
        !cursor.take_u32(package.text1_offset) || !cursor.take_u32(package.text2_offset))
        return fail(error, "header cut off");
    if (signature != "DAVI_GPX" || signature_value != 1)
        return fail(error, "bad signature");
    if (tag != "JEDI" || tag_value != 1)
        return fail(error, "bad tag");
    // The fields above take 30 bytes and D four-byte slots follow, so an offset of 50 means D = 5.
    // The lower bound is tested first because the unsigned subtraction would wrap.
    if (package.text1_offset < 30 || (package.text1_offset - 30) % 4 != 0)
        return fail(error, "text1_offset is not 30 + 4 * D");
    package.declared_count = (package.text1_offset - 30) / 4;
    if (entry_count > package.declared_count)
        return fail(error, "entry_count above the declared count");
    return true;
}

} // namespace

bool parse_package_stream(std::istream& in, std::uint64_t size, bool keep_data,
                          const block_visitor& visit_block, read_package& package, std::string& error)
{
    package = read_package();
    byte_cursor cursor(in, size);
    std::uint32_t entry_count = 0;
    if (!read_header(cursor, package, entry_count, error))
        return false;
    std::vector<std::uint32_t> slots(entry_count);
    for (std::uint32_t& slot : slots)
        if (!cursor.take_u32(slot))
            return fail(error, "entry offset table cut off");
    // The difference cannot wrap, since read_header has refused an entry_count above
    // declared_count.
    if (!cursor.take_bytes(4 * std::uint64_t{package.declared_count - entry_count}, package.unused_slots))
        return fail(error, "reserved slots cut off");
    if (cursor.position() != package.text1_offset || !cursor.take_text(package.text1))
        return fail(error, "header text 1 missing");
    if (cursor.position() != package.text2_offset || !cursor.take_text(package.text2))
        return fail(error, "text2_offset is not right after header text 1");
    for (std::uint32_t k = 0; k < entry_count; ++k) {
        read_entry entry;
        entry.offset = static_cast<std::uint32_t>(cursor.position());
        // Entry k must begin exactly where the one before it ended, which rules out gaps and
        // overlaps.
        if (slots[k] != entry.offset)
            return fail(error, "slot " + std::to_string(k) + " does not point at its entry");
        if (!cursor.take_text(entry.name) || !cursor.take_text(entry.text2) ||
            !cursor.take_text(entry.text3))
            return fail(error, "texts of entry " + std::to_string(k) + " cut off");
        if (!read_entry_data(cursor, entry, k, keep_data, visit_block, error))
            return fail(error, "entry " + std::to_string(k) + ": " + error);
        package.entries.push_back(entry);
    }
    if (!cursor.at_end())
        return fail(error, "bytes after the last entry");
    return true;
}

bool parse_package(const std::string& bytes, read_package& package, std::string& error)
{
    std::istringstream in(bytes);
    return parse_package_stream(in, bytes.size(), true, nullptr, package, error);
}

bool parse_package_file(const std::string& path, read_package& package, std::string& error,
                        const block_visitor& visit_block)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(error, "cannot open " + path);
    in.seekg(0, std::ios::end);
    auto size = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    return parse_package_stream(in, size, false, visit_block, package, error);
}
