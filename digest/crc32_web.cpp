// CRC-32 in the web page: the worker's JavaScript takes it (see
// web/worker/digests.js); a handle is its number there.
#include "crc32.h"
#include "web_digest.h"

void start_crc32(crc32_digest& digest)
{
    digest.handle = open_web_digest(web_digest_crc32);
}

void add_to_crc32(crc32_digest& digest, const unsigned char* bytes, std::size_t count)
{
    add_to_web_digest(digest.handle, bytes, count);
}

std::uint32_t finish_crc32(crc32_digest& digest)
{
    unsigned char value[4];
    finish_web_digest(digest.handle, value, sizeof value);
    digest.handle = nullptr;
    // Given most significant byte first, as it is written in hexadecimal.
    return static_cast<std::uint32_t>(value[0]) << 24 | static_cast<std::uint32_t>(value[1]) << 16 |
           static_cast<std::uint32_t>(value[2]) << 8 | value[3];
}
