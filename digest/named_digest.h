// A digest chosen by name, for the catalogues users keep: CRC-32, MD5,
// SHA-1 or SHA-256, all through libgcrypt. The value is written in
// hexadecimal as the usual tools print it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class digest_kind { crc32, md5, sha1, sha256 };

// The kind of "crc32", "md5", "sha1" or "sha256"; false for another name.
bool digest_kind_of(std::string_view name, digest_kind& kind);

struct named_digest {
    void* handle = nullptr;  // libgcrypt's gcry_md_hd_t
    digest_kind kind = digest_kind::sha256;
};

// Throws, as start_digest does, where no digest can be started.
void start_named_digest(named_digest& digest, digest_kind kind);
void add_to_named_digest(named_digest& digest, const unsigned char* bytes, std::size_t count);
// The value in lower-case hexadecimal digits; the digest is then done.
std::string finish_named_digest(named_digest& digest);
