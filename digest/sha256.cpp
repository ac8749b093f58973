/*
 * Takes a SHA-256 through a libgcrypt handle, opened by the start, fed by the adds and closed by
 * the finish.
 */
#include "sha256.h"

#include "gcrypt_setup.h"

#include <gcrypt.h>

#include <cstring>

void start_digest(sha256_digest& digest)
{
    digest.handle = open_gcrypt_digest(GCRY_MD_SHA256);
}

void add_to_digest(sha256_digest& digest, const unsigned char* bytes, std::size_t count)
{
    gcry_md_write(static_cast<gcry_md_hd_t>(digest.handle), bytes, count);
}

sha256_value finish_digest_value(sha256_digest& digest)
{
    sha256_value value{};
    auto handle = static_cast<gcry_md_hd_t>(digest.handle);
    // Copied out first, as closing the handle frees the memory the value lies in.
    std::memcpy(value.data(), gcry_md_read(handle, GCRY_MD_SHA256), value.size());
    gcry_md_close(handle);
    digest.handle = nullptr;
    return value;
}
