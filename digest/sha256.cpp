#include "sha256.h"

#include <gcrypt.h>

#include <cstring>

namespace {

bool library_ready()
{
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            return false;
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
    if (digest.handle != nullptr)
        gcry_md_write(static_cast<gcry_md_hd_t>(digest.handle), bytes, count);
}

sha256_value finish_digest_value(sha256_digest& digest)
{
    sha256_value value{};
    auto handle = static_cast<gcry_md_hd_t>(digest.handle);
    if (handle == nullptr)
        return value;
    if (const unsigned char* read = gcry_md_read(handle, GCRY_MD_SHA256))
        std::memcpy(value.data(), read, value.size());
    gcry_md_close(handle);
    digest.handle = nullptr;
    return value;
}

std::string hex_of_digest(const sha256_value& value)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : value) {
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
    return text;
}

std::string finish_digest(sha256_digest& digest)
{
    return hex_of_digest(finish_digest_value(digest));
}
