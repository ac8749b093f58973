// Whole reads and writes on POSIX descriptors: each call is repeated after
// an interruption (EINTR) and after a partial transfer, so a caller sees
// either all of its bytes moved or a failure with errno set. POSIX only.
#pragma once

#include "byte_span.h"

#include <cstddef>
#include <cstdint>

// Writes every byte; false (errno set) on a failure.
bool write_all(int descriptor, const void* bytes, std::size_t count);

// Writes every byte of the spans in order, as few vectored writes as the
// system takes; false (errno set) on a failure. A span that cannot be read
// (a mapping of a file shortened since) fails the write (EFAULT).
bool write_all_spans(int descriptor, const byte_span* spans, std::size_t count);
bool write_all_at(int descriptor, std::uint64_t position, const void* bytes, std::size_t count);

// Reads until count bytes or the end of the file; false (errno set) on a
// failure. got holds how many were read either way; read_all_at adds to got,
// so a caller can finish a read that began elsewhere.
bool read_all(int descriptor, void* bytes, std::size_t count, std::size_t& got);
bool read_all_at(int descriptor, std::uint64_t position, void* bytes, std::size_t count, std::size_t& got);
