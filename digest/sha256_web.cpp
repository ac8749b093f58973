// SHA-256 in the web page: the worker's JavaScript takes the digest (see
// web/worker/digests.js); a handle is its number there.
#include "sha256.h"
#include "web_digest.h"

void start_digest(sha256_digest& digest)
{
    digest.handle = open_web_digest(web_digest_sha256);
}

void add_to_digest(sha256_digest& digest, const unsigned char* bytes, std::size_t count)
{
    add_to_web_digest(digest.handle, bytes, count);
}

sha256_value finish_digest_value(sha256_digest& digest)
{
    sha256_value value{};
    finish_web_digest(digest.handle, value.data(), value.size());
    digest.handle = nullptr;
    return value;
}
