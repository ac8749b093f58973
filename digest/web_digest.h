// The digests of the web page's worker, which its JavaScript takes: a
// digest is a number there, carried in the handle of the digest structs.
#pragma once

#include <cstddef>

enum web_digest_kind { web_digest_sha256 = 1, web_digest_crc32 = 2 };

// Throws std::bad_alloc where the worker cannot start one, as a digest never
// taken must not be written or compared as if it were.
void* open_web_digest(web_digest_kind kind);
void add_to_web_digest(void* handle, const unsigned char* bytes, std::size_t count);
// Writes the value's size bytes to value; the digest is then done.
void finish_web_digest(void* handle, unsigned char* value, std::size_t size);
