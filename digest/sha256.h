// SHA-256 of a stream of bytes, through libgcrypt, which uses the
// processor's SHA instructions where it has them.
#pragma once

#include <array>
#include <cstddef>
#include <string>

constexpr std::size_t SHA256_SIZE = 32;
using sha256_value = std::array<unsigned char, SHA256_SIZE>;

struct sha256_digest {
    void* handle = nullptr;  // libgcrypt's gcry_md_hd_t
};

// Never fails quietly: a digest that cannot be started throws (bad_alloc
// when libgcrypt has no memory for it), as a value that was never computed
// must not be written or compared as if it were.
void start_digest(sha256_digest& digest);
void add_to_digest(sha256_digest& digest, const unsigned char* bytes, std::size_t count);
// The digest's value; the digest is then done.
sha256_value finish_digest_value(sha256_digest& digest);
// The digest as 64 lower-case hexadecimal digits; the digest is then done.
std::string finish_digest(sha256_digest& digest);

std::string hex_of_digest(const sha256_value& value);
