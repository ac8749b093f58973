// A run of bytes that lie elsewhere (in a mapping of a file, say), to be
// written without copying them first.
#pragma once

#include <cstddef>

struct byte_span {
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
};
