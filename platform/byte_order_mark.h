// The byte-order mark that editors on Windows often put at the start of a
// text file: UTF-8's is no part of the text; UTF-16's says the text is not
// 8-bit at all.
#pragma once

#include <cstddef>

enum class byte_order_mark { none, utf8, utf16 };

constexpr std::size_t UTF8_MARK_SIZE = 3;

inline byte_order_mark find_byte_order_mark(const unsigned char* start, std::size_t length)
{
    if (length >= 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF)
        return byte_order_mark::utf8;
    if (length >= 2 && ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF)))
        return byte_order_mark::utf16;
    return byte_order_mark::none;
}
