#include "printable.h"

namespace {

bool is_control(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

// True when a backslash before byte would be read as the start of an escape.
bool starts_escape(unsigned char byte)
{
    return byte == '\\' || byte == 't' || byte == 'n' || byte == 'r' || (byte >= '0' && byte <= '7') ||
           is_control(byte);
}

void put_escape(std::string& out, unsigned char byte)
{
    switch (byte) {
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        // Three octal digits every time, so that a digit following in the text is not taken into
        // the escape: byte 27 gives \033.
        out += '\\';
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    }
}

} // namespace

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        auto byte = static_cast<unsigned char>(text[k]);
        if (is_control(byte))
            put_escape(out, byte);
        else if (byte == '\\' && k + 1 < text.size() && starts_escape(static_cast<unsigned char>(text[k + 1])))
            out += "\\\\";
        else
            out += text[k];
    }
    return out;
}

bool holds_control_byte(std::string_view text)
{
    for (char c : text)
        if (is_control(static_cast<unsigned char>(c)))
            return true;
    return false;
}

std::string counted(unsigned long long count, const char* one, const char* many)
{
    // Only 1 takes the singular; 0 takes many.
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
