/*
 * Hands out libgcrypt digest handles, with the library's initialisation run ahead of the first one
 * and failures turned into exceptions.
 */
#include "gcrypt_setup.h"
#include "digest_library.h"

#include <gcrypt.h>

#include <new>
#include <stdexcept>

namespace {

bool gcrypt_ready()
{
    // A static local is initialised once even when threads race here, and a failed check is
    // remembered too.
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

void* open_gcrypt_digest(int algorithm)
{
    if (!gcrypt_ready())
        throw std::runtime_error("libgcrypt is older than the one this program was built with");
    gcry_md_hd_t handle = nullptr;
    if (gcry_md_open(&handle, algorithm, 0) != 0)
        throw std::bad_alloc();
    return handle;
}

const char* gcrypt_version()
{
    return gcry_check_version(nullptr);
}
