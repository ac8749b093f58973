/*
 * Takes a CRC-32 through libgcrypt. The struct carries the library's handle from the start through
 * the adds to the finish, which closes and clears it, so more bytes need a new start.
 */
#include "crc32.h"

#include "gcrypt_setup.h"

#include <gcrypt.h>

void start_crc32(crc32_digest& digest)
{
    digest.handle = open_gcrypt_digest(GCRY_MD_CRC32);
}

void add_to_crc32(crc32_digest& digest, const unsigned char* bytes, std::size_t count)
{
    gcry_md_write(static_cast<gcry_md_hd_t>(digest.handle), bytes, count);
}

std::uint32_t finish_crc32(crc32_digest& digest)
{
    auto handle = static_cast<gcry_md_hd_t>(digest.handle);
    // This points into the handle's own memory, so the value is assembled before the close.
    const unsigned char* value = gcry_md_read(handle, GCRY_MD_CRC32);
    // libgcrypt gives the value most significant byte first.
    std::uint32_t crc = static_cast<std::uint32_t>(value[0]) << 24 | static_cast<std::uint32_t>(value[1]) << 16 |
                        static_cast<std::uint32_t>(value[2]) << 8 | value[3];
    gcry_md_close(handle);
    digest.handle = nullptr;
    return crc;
}
