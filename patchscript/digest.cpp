/*
 * Computes SHA-256 with libgcrypt: start_digest opens a handle, add_to_digest feeds it in as many
 * pieces as wanted, and finish_digest gives the hex text and closes it, so another digest needs a
 * new start.
 */
#include "digest.h"

#include <gcrypt.h>

namespace {

bool library_ready()
{
    // A local static is initialised once, even with several threads, and a failure is remembered
    // as well.
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            return false;
        // libgcrypt wants the version check first and its settings made before initialisation is
        // declared finished.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

} // namespace

bool start_digest(sha256_digest& digest)
{
    gcry_md_hd_t handle = nullptr;
    if (!library_ready() || gcry_md_open(&handle, GCRY_MD_SHA256, 0) != 0)
        return false;
    digest.handle = handle;
    return true;
}

void add_to_digest(sha256_digest& digest, const unsigned char* bytes, std::size_t count)
{
    gcry_md_write(static_cast<gcry_md_hd_t>(digest.handle), bytes, count);
}

std::string finish_digest(sha256_digest& digest)
{
    auto handle = static_cast<gcry_md_hd_t>(digest.handle);
    const unsigned char* value = gcry_md_read(handle, GCRY_MD_SHA256);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // A null value leaves the text empty; otherwise 32 bytes become 64 digits.
    for (unsigned k = 0; value != nullptr && k < gcry_md_get_algo_dlen(GCRY_MD_SHA256); ++k) {
        text += hex[value[k] >> 4];
        text += hex[value[k] & 0x0F];
    }
    gcry_md_close(handle);
    digest.handle = nullptr;
    return text;
}
