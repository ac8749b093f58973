/*
 * Turns arbitrary bytes into JSON strings and tests them for valid UTF-8. Both public functions
 * step through the text with utf8_sequence, so they agree on which bytes are well formed. A result
 * of 0 means a bad byte, which one function escapes and the other rejects.
 */
#include "json_text.h"

#include <cstddef>

namespace {

bool continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that begins at text, or 0:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(const unsigned char* text, std::size_t available)
{
    unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms, and F5 and above would exceed U+10FFFF.
    // Continuation bytes cannot lead, so they give 0 as well.
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || length > available)
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if (!continuation(text[k]))
            return 0;
    // At least two bytes are known to be available here. After E0 or F0 a low second byte is an
    // overlong form, after ED a high one is a surrogate, and after F4 a high one passes U+10FFFF.
    unsigned char second = text[1];
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

void put_unicode_escape(std::string& json, unsigned value)
{
    static const char hex[] = "0123456789abcdef";
    json += "\\u";
    // Four hex digits, highest first, so value must fit in 16 bits.
    for (int shift = 12; shift >= 0; shift -= 4)
        json += hex[(value >> shift) & 0x0F];
}

} // namespace

std::string json_string(std::string_view text)
{
    std::string json = "\"";
    auto bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t k = 0; k < text.size();) {
        unsigned char byte = bytes[k];
        std::size_t length = utf8_sequence(bytes + k, text.size() - k);
        if (length == 0) {
            put_unicode_escape(json, 0xDC00 + byte);
            ++k;
        } else if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
            ++k;
        } else if (byte < 0x20 || byte == 0x7F) {
            put_unicode_escape(json, byte);
            ++k;
        } else {
            json.append(text.data() + k, length);
            k += length;
        }
    }
    json += '"';
    return json;
}

bool is_well_formed_utf8(std::string_view text)
{
    auto bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t k = 0; k < text.size();) {
        std::size_t length = utf8_sequence(bytes + k, text.size() - k);
        if (length == 0)
            return false;
        k += length;
    }
    return true;
}
