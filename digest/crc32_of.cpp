// The CRC-32 of bytes in memory, whichever code takes it.
#include "crc32.h"

std::uint32_t crc32_of(const unsigned char* bytes, std::size_t count)
{
    crc32_digest digest;
    start_crc32(digest);
    add_to_crc32(digest, bytes, count);
    return finish_crc32(digest);
}
