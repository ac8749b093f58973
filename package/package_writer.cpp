/*
 * Lays out a package over a package_stream. start_data_area leaves a gap for the header and slots,
 * the texts and entry data are then written forward, and write_header_and_table goes back to fill
 * the gap once the offsets are known. The size functions work out beforehand what the same records
 * take. Write failures are not returned from here but stay in the stream, for package_ok to tell.
 */
#include "package_writer.h"

#include <cstring>

namespace {

std::uint64_t text_size(std::string_view text)
{
    // Must agree with write_text: "abc" takes 4 bytes and an empty text 1.
    return text.size() + 1;
}

void write_data_head(package_stream& package, std::uint64_t size)
{
    write_le32(package, static_cast<std::uint32_t>(size));
    // An entry of size 0 is its data_size alone, 4 bytes, with no block_count after it.
    if (size > 0)
        write_le32(package, static_cast<std::uint32_t>(block_count_for(size)));
}

} // namespace

std::uint64_t entry_record_size(std::string_view name, std::string_view text2, std::string_view text3,
                                std::uint64_t data_size)
{
    return text_size(name) + text_size(text2) + text_size(text3) + entry_data_record_size(data_size);
}

std::uint64_t package_prefix_size(std::uint16_t declared, std::string_view text1, std::string_view text2)
{
    return data_area_offset(declared) + text_size(text1) + text_size(text2);
}

const char* text_problem(std::string_view text)
{
    // A text with a zero byte inside would end there for a reader, and the rest would be taken for
    // the next text. The writing functions do not check this themselves.
    if (text.find('\0') != std::string_view::npos)
        return "holds a zero byte, which ends a text";
    if (text.size() > TEXT_LENGTH_LIMIT)
        return "is longer than 1 MiB";
    return nullptr;
}

void start_data_area(package_stream& package, std::uint16_t declared, package_header& header)
{
    header.entry_count = declared;
    seek_package(package, data_area_offset(declared));
}

std::uint32_t write_entry_texts(package_stream& package, std::string_view name, std::string_view text2,
                                std::string_view text3)
{
    // Only the name's offset is kept: the other two texts follow it directly and are found by
    // reading on past each zero byte.
    std::uint32_t offset = write_text(package, name);
    write_text(package, text2);
    write_text(package, text3);
    return offset;
}

bool write_entry_data(package_stream& package, input_file& input, std::uint64_t length,
                      unsigned char* buffer)
{
    write_data_head(package, length);
    std::uint64_t remaining = length;
    bool reading = true;
    while (remaining > 0 && package_ok(package)) {
        // A whole number of blocks but at the end, so blocks never straddle chunks.
        std::size_t chunk = remaining < COPY_BUFFER_SIZE ? static_cast<std::size_t>(remaining) : COPY_BUFFER_SIZE;
        // After a short read got is 0 for each later chunk. If the input ends inside the second of
        // three chunks, the rest of the second and the whole third are stored as zeros.
        std::size_t got = reading ? read_input(input, buffer, chunk) : 0;
        if (got < chunk) {
            // Once short, stop reading: later bytes would land at wrong places.
            std::memset(buffer + got, 0, chunk - got);
            reading = false;
        }
        write_package_blocks(package, buffer, chunk);
        remaining -= chunk;
    }
    // Tells about the input only: when a write fails the loop ends early and this can still be
    // true.
    return reading;
}

void write_entry_bytes(package_stream& package, const unsigned char* data, std::uint64_t size)
{
    write_data_head(package, size);
    // Whole blocks at a time, so each call ends on a block edge.
    for (std::uint64_t done = 0; done < size && package_ok(package);) {
        std::uint64_t left = size - done;
        // The smaller value is chosen in 64 bits before the cast, so nothing is cut off where
        // size_t has 32.
        std::size_t chunk = left < COPY_BUFFER_SIZE ? static_cast<std::size_t>(left) : COPY_BUFFER_SIZE;
        write_package_blocks(package, data + done, chunk);
        done += chunk;
    }
}

void write_header_and_table(package_stream& package, const package_header& header,
                            const std::vector<std::uint32_t>& table)
{
    unsigned char header_bytes[PACKAGE_HEADER_SIZE];
    encode_package_header(header, header_bytes);
    // This also sets package.position back to 0, so afterwards it gives the end of the table and
    // not the package's size.
    seek_package(package, 0);
    write_package_bytes(package, header_bytes, sizeof header_bytes);
    // The table may have no more slots than were declared to start_data_area, or it would run over
    // the first header text.
    for (std::uint32_t slot : table)
        write_le32(package, slot);
}
