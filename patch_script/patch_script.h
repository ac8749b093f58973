// A patch script is DOS text, read through dos_text.h: CR LF ends a line,
// a lone CR is an ordinary byte and 0x1A ends the text.
#pragma once

#include "dos_text.h"

#include <cstddef>

constexpr std::size_t PATCH_LINE_BUFFER_SIZE = 256;
