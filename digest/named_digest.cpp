/*
 * Takes a digest whose algorithm is picked at run time. A name becomes a kind, the start stores
 * that kind beside the libgcrypt handle, and the finish uses it again to ask for the right value
 * and length.
 */
#include "named_digest.h"

#include "gcrypt_setup.h"

#include <gcrypt.h>

namespace {

int gcrypt_algorithm(digest_kind kind)
{
    switch (kind) {
    case digest_kind::crc32:
        return GCRY_MD_CRC32;
    case digest_kind::md5:
        return GCRY_MD_MD5;
    case digest_kind::sha1:
        return GCRY_MD_SHA1;
    case digest_kind::sha256:
        // SHA-256 leaves the switch for the return below, which gives the function a result on
        // every path.
        break;
    }
    return GCRY_MD_SHA256;
}

} // namespace

// The match is exact, so "SHA256" is not found; kind is then left as it was.
bool digest_kind_of(std::string_view name, digest_kind& kind)
{
    static const struct {
        const char* name;
        digest_kind kind;
    } kinds[] = {{"crc32", digest_kind::crc32}, {"md5", digest_kind::md5}, {"sha1", digest_kind::sha1},
                 {"sha256", digest_kind::sha256}};
    for (const auto& known : kinds) {
        if (name == known.name) {
            kind = known.kind;
            return true;
        }
    }
    return false;
}

void start_named_digest(named_digest& digest, digest_kind kind)
{
    digest.kind = kind;
    digest.handle = open_gcrypt_digest(gcrypt_algorithm(kind));
}

void add_to_named_digest(named_digest& digest, const unsigned char* bytes, std::size_t count)
{
    gcry_md_write(static_cast<gcry_md_hd_t>(digest.handle), bytes, count);
}

std::string finish_named_digest(named_digest& digest)
{
    static const char digits[] = "0123456789abcdef";
    auto handle = static_cast<gcry_md_hd_t>(digest.handle);
    int algorithm = gcrypt_algorithm(digest.kind);
    // libgcrypt gives CRC-32 most significant byte first, as it is printed.
    const unsigned char* value = gcry_md_read(handle, algorithm);
    std::string hex;
    // The algorithm's length sets the number of digits: 4 bytes give 8 for CRC-32, 32 give 64 for
    // SHA-256. The value belongs to the handle, which is therefore closed only after the loop.
    for (unsigned k = 0; k < gcry_md_get_algo_dlen(algorithm); ++k) {
        hex += digits[value[k] >> 4];
        hex += digits[value[k] & 0x0F];
    }
    gcry_md_close(handle);
    digest.handle = nullptr;
    return hex;
}
