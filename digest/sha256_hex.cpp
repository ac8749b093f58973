// The digest in hexadecimal, whichever code took it.
#include "sha256.h"

std::string hex_of_digest(const sha256_value& value)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : value) {
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
    return text;
}

std::string finish_digest(sha256_digest& digest)
{
    return hex_of_digest(finish_digest_value(digest));
}
