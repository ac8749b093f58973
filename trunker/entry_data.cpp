#include "entry_data.h"

#include <cstring>

bool write_entry_data(package_stream& package, input_file& input, std::uint64_t length,
                      unsigned char* buffer)
{
    write_le32(package, static_cast<std::uint32_t>(length));
    if (length == 0)
        return true;
    write_le32(package, static_cast<std::uint32_t>(block_count_for(length)));
    std::uint64_t remaining = length;
    bool reading = true;
    while (remaining > 0 && package_ok(package)) {
        // A whole number of blocks but at the end, so blocks never straddle chunks.
        std::size_t chunk = remaining < COPY_BUFFER_SIZE ? static_cast<std::size_t>(remaining) : COPY_BUFFER_SIZE;
        std::size_t got = reading ? read_input(input, buffer, chunk) : 0;
        if (got < chunk) {
            // Once short, stop reading: later bytes would land at wrong places.
            std::memset(buffer + got, 0, chunk - got);
            reading = false;
        }
        write_package_blocks(package, buffer, chunk);
        remaining -= chunk;
    }
    return reading;
}
