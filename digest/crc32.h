// CRC-32 as zip, PNG and the BPS patch format take it (polynomial
// 0xEDB88320 reflected, initial and final value 0xFFFFFFFF), through
// libgcrypt.
#pragma once

#include <cstddef>
#include <cstdint>

struct crc32_digest {
    void* handle = nullptr;  // libgcrypt's gcry_md_hd_t
};

// Throws, as start_digest does, where no digest can be started.
void start_crc32(crc32_digest& digest);
void add_to_crc32(crc32_digest& digest, const unsigned char* bytes, std::size_t count);
// The value; the digest is then done.
std::uint32_t finish_crc32(crc32_digest& digest);

std::uint32_t crc32_of(const unsigned char* bytes, std::size_t count);
