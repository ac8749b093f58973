#include "command_parser.h"

#include "ascii_case.h"

#include <cstring>

namespace {

// 2 to the 32nd, above both limits parse_offset clamps to, so a capped number still clamps
// correctly. Capping after each digit also keeps the next multiplication by 16 far inside 64 bits,
// however long the text.
constexpr std::uint64_t magnitude_cap = 0x100000000u;

// A carriage return does not separate, so it stays in the token it follows.
bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// White space as the C library's number readers skip it.
bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of each byte as a hexadecimal digit, -1 for the others: one
// load where a script holds hundreds of thousands of digits.
struct hex_digit_table {
    signed char values[256];
    // The empty initializer lets the constructor run at compile time, where C++17 wants every
    // element initialized.
    constexpr hex_digit_table() : values()
    {
        for (int c = 0; c < 256; ++c)
            values[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                        : -1);
    }
};
constexpr hex_digit_table hex_digits;

int hex_digit_value(char c)
{
    // Where char is signed, a byte above 7F would index before the table without the cast.
    return hex_digits.values[static_cast<unsigned char>(c)];
}

struct hex_number {
    bool negative = false;
    std::uint64_t magnitude = 0;  // saturates at magnitude_cap
};

hex_number scan_hex_number(std::string_view text)
{
    hex_number number;
    std::size_t at = 0;
    while (at < text.size() && is_c_space(text[at]))
        ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        number.negative = text[at++] == '-';
    bool has_prefix = at + 1 < text.size() && text[at] == '0' &&
                      (text[at + 1] == 'x' || text[at + 1] == 'X');
    if (has_prefix)
        at += 2;
    for (; at < text.size() && hex_digit_value(text[at]) >= 0; ++at) {
        number.magnitude = number.magnitude * 16 + static_cast<std::uint64_t>(hex_digit_value(text[at]));
        if (number.magnitude > magnitude_cap)
            number.magnitude = magnitude_cap;
    }
    return number;
}

bool same_command(std::string_view token, const char* command)
{
    if (token.size() != std::strlen(command))
        return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (ascii_upper(token[i]) != command[i])
            return false;
    }
    return true;
}

// Leaves at just past the token, ready for the next call; at the line's end the view is empty,
// which is how missing operands come out.
std::string_view next_token(const char* line, std::size_t length, std::size_t& at)
{
    while (at < length && is_separator(line[at]))
        ++at;
    std::size_t start = at;
    while (at < length && !is_separator(line[at]))
        ++at;
    return std::string_view(line + start, at - start);
}

} // namespace

std::int32_t parse_offset(std::string_view token)
{
    hex_number number = scan_hex_number(token);
    if (number.negative) {
        // Negated in 64 bits because 80000000 itself does not fit in an int32: "-FFFFFFFF" is cut
        // to 80000000 and gives -2147483648.
        std::uint64_t magnitude = number.magnitude < 0x80000000u ? number.magnitude : 0x80000000u;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    }
    return static_cast<std::int32_t>(number.magnitude < 0x7FFFFFFFu ? number.magnitude : 0x7FFFFFFFu);
}

unsigned char parse_byte_pair(char high, char low)
{
    // Two hexadecimal digits, by far the most common pair, read directly.
    int high_value = hex_digit_value(high);
    int low_value = hex_digit_value(low);
    if (high_value >= 0 && low_value >= 0)
        return static_cast<unsigned char>(high_value * 16 + low_value);
    // Signs, spaces and stray characters end up here: "-1" wraps to FF, " 5" and "5g" give 05,
    // "g5" gives 00.
    const char pair[2] = {high, low};
    hex_number number = scan_hex_number(std::string_view(pair, 2));
    std::uint64_t value = number.negative ? 0 - number.magnitude : number.magnitude;
    return static_cast<unsigned char>(value & 0xFF);
}

std::size_t decode_byte_string(std::string_view bytes, unsigned char* out)
{
    std::size_t count = bytes.size() / 2;
    for (std::size_t k = 0; k < count; ++k)
        out[k] = parse_byte_pair(bytes[2 * k], bytes[2 * k + 1]);
    return count;
}

patch_command parse_command_line(const char* line)
{
    patch_command parsed;
    std::size_t length = std::strlen(line);
    std::size_t at = 0;
    parsed.command = next_token(line, length, at);
    // The kind stays skipped, though command still holds a comment's first token.
    if (parsed.command.empty() || parsed.command.front() == ';')
        return parsed;
    std::string_view operand1 = next_token(line, length, at);
    std::string_view operand2 = next_token(line, length, at);
    if (same_command(parsed.command, "FILE")) {
        parsed.kind = command_kind::file;
        parsed.path = operand1;
    } else if (same_command(parsed.command, "VER") || same_command(parsed.command, "CHA")) {
        parsed.change = same_command(parsed.command, "CHA");
        parsed.kind = parsed.change ? command_kind::change : command_kind::verify;
        parsed.offset_text = operand1;
        parsed.offset = parse_offset(operand1);
        parsed.bytes = operand2;
    } else {
        parsed.kind = command_kind::unknown;
    }
    return parsed;
}
