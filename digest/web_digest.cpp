/*
 * Bridges the digest calls to the worker's JavaScript, which holds the running state, while C++
 * keeps only a number cast to a pointer. A handle goes from open through its adds to one finish.
 */
#include "web_digest.h"
#include "digest_library.h"

#include <emscripten.h>

#include <cstdint>
#include <new>

// self.trnDigests is set up by the worker before the module runs.
EM_JS(int, js_open_digest, (int kind), { return self.trnDigests.open(kind); });
// The pointer is an index into HEAPU8, and subarray gives a view of that memory, not a copy.
EM_JS(void, js_add_to_digest, (int number, const unsigned char* bytes, std::size_t count),
      { self.trnDigests.add(number, HEAPU8.subarray(bytes, bytes + count)); });
EM_JS(void, js_finish_digest, (int number, unsigned char* value, std::size_t size),
      { HEAPU8.set(self.trnDigests.finish(number).subarray(0, size), value); });

namespace {

int number_of(void* handle)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

} // namespace

void* open_web_digest(web_digest_kind kind)
{
    int number = js_open_digest(kind);
    // Zero and below mean failure, so a handle returned is never null.
    if (number <= 0)
        throw std::bad_alloc();
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(number));
}

void add_to_web_digest(void* handle, const unsigned char* bytes, std::size_t count)
{
    js_add_to_digest(number_of(handle), bytes, count);
}

void finish_web_digest(void* handle, unsigned char* value, std::size_t size)
{
    js_finish_digest(number_of(handle), value, size);
}

const char* gcrypt_version()
{
    return nullptr;
}
