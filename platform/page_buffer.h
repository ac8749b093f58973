// Buffers that begin on a page boundary. The kernel copies to and from
// them markedly faster than from one a few bytes off a page, which is where
// an ordinary allocation of that size begins.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

constexpr std::size_t PAGE_ALIGNMENT = 4096;

struct page_buffer_delete {
    void operator()(unsigned char* bytes) const { ::operator delete[](bytes, std::align_val_t(PAGE_ALIGNMENT)); }
};

using page_buffer = std::unique_ptr<unsigned char[], page_buffer_delete>;

// size bytes, all zero (so every page is in memory from the start).
inline page_buffer make_page_buffer(std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(::operator new[](size, std::align_val_t(PAGE_ALIGNMENT)));
    std::memset(bytes, 0, size);
    return page_buffer(bytes);
}
