// Texts from files (names, header texts) as JSON strings that lose no byte:
// well-formed UTF-8 reads as that text; quotes, backslashes and control
// bytes are escaped; every byte that is no part of well-formed UTF-8 is
// written as the lone surrogate U+DC80 + byte, as Python's surrogateescape
// does, which no UTF-8 text can hold, so the bytes come back exactly.
#pragma once

#include <string>
#include <string_view>

std::string json_string(std::string_view text);

// Whether every byte of text is part of well-formed UTF-8, by the same rule.
bool is_well_formed_utf8(std::string_view text);
