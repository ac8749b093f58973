#include "adler32.h"

std::uint32_t adler32_update(std::uint32_t adler, const unsigned char* bytes, std::size_t count)
{
    constexpr std::uint32_t modulus = 65521;
    // 5552 bytes is the most that can be summed before b passes 32 bits.
    constexpr std::size_t longest_run = 5552;
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
    while (count > 0) {
        std::size_t run = count < longest_run ? count : longest_run;
        count -= run;
        for (; run > 0; --run) {
            a += *bytes++;
            b += a;
        }
        a %= modulus;
        b %= modulus;
    }
    return b << 16 | a;
}

std::uint32_t adler32_of(const unsigned char* bytes, std::size_t count)
{
    return adler32_update(1, bytes, count);
}
