#include "entry_data.h"

#include "package_format.h"

#include <cstring>

bool write_entry_data(package_stream& package, std::FILE* input, std::uint64_t length,
                      unsigned char* buffer)
{
    write_le32(package, static_cast<std::uint32_t>(length));
    if (length == 0)
        return true;
    write_le32(package, static_cast<std::uint32_t>(block_count_for(length)));
    std::uint64_t remaining = length;
    bool reading = true;
    while (remaining > 0 && package_ok(package)) {
        auto chunk = static_cast<std::uint32_t>(remaining < BLOCK_LIMIT ? remaining : BLOCK_LIMIT);
        write_le32(package, chunk);
        std::size_t got = reading ? std::fread(buffer, 1, chunk, input) : 0;
        if (got < chunk) {
            // Once short, stop reading: later bytes would land at wrong places.
            std::memset(buffer + got, 0, chunk - got);
            reading = false;
        }
        write_package_bytes(package, buffer, chunk);
        remaining -= chunk;
    }
    return reading;
}
