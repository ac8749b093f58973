// The patch script's number rules, pinned down case by case.
#include "command_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An offset is read as far as its hex digits go, and a token without digits counts as 0, not as an
// error.
TEST(PatchOffset, SignedHexClampedAt7FFFFFFF)
{
    struct offset_case {
        const char* token;
        std::int32_t offset;
    };
    // 12g34 stops at the g and gives 0x12, and 0xg has no digit after its prefix, so it gives 0.
    // Values too large for 32 bits stick at the nearest limit and do not wrap: 80000000 becomes
    // 7FFFFFFF, while -80000000 is just the smallest value that fits.
    const offset_case cases[] = {
        {"1a2", 0x1A2},         {"0x1A2", 0x1A2},      {"0001a2", 0x1A2},     {"0X1a2", 0x1A2},
        {"+10", 0x10},          {"-10", -0x10},        {"-0", 0},             {"", 0},
        {"zz", 0},              {"0x", 0},             {"0xg", 0},            {"12g34", 0x12},
        {"\r5", 5},             {"7FFFFFFF", 0x7FFFFFFF},                     {"80000000", 0x7FFFFFFF},
        {"FFFFFFFF", 0x7FFFFFFF},                      {"123456789abcdef0123", 0x7FFFFFFF},
        {"-80000000", INT32_MIN},                      {"-FFFFFFFFFF", INT32_MIN},
    };
    for (const offset_case& c : cases)
        EXPECT_EQ(parse_offset(c.token), c.offset) << '"' << c.token << '"';
}

TEST(PatchBytes, PairsReadOneByOne)
{
    struct pair_case {
        char high;
        char low;
        unsigned char byte;
    };
    // The two characters are read as one small signed number, then cut to a byte: -1 becomes 0xFF,
    // and -f is -15, so 0xF1. A bad second character leaves the first digit as the whole value (4G
    // is 0x04), and a bad first one gives 0.
    const pair_case cases[] = {
        {'4', '1', 0x41}, {'f', 'F', 0xFF}, {'4', 'G', 0x04}, {'G', '4', 0x00}, {'-', '1', 0xFF},
        {'+', 'f', 0x0F}, {'-', 'f', 0xF1}, {'0', 'x', 0x00}, {'\r', '5', 0x05}, {'-', '-', 0x00},
        {'x', '1', 0x00},
    };
    for (const pair_case& c : cases)
        EXPECT_EQ(parse_byte_pair(c.high, c.low), c.byte) << '"' << c.high << c.low << '"';
}

TEST(PatchBytes, StringsOfPairs)
{
    struct string_case {
        const char* text;
        std::string bytes;
    };
    // A lone last digit is dropped, so ABD yields one byte. A bad digit spoils only its own pair:
    // 4G12 goes on to 12. The last row gives its length because its first byte is zero, which
    // would end a plain literal.
    const string_case cases[] = {
        {"", ""}, {"A", ""}, {"ABD", "\xAB"}, {"4G12", "\x04\x12"}, {"00ff7f", std::string("\x00\xff\x7f", 3)},
    };
    for (const string_case& c : cases) {
        // decode_byte_string is not told the size of this array, so a new row must not decode to
        // more than 16 bytes.
        unsigned char out[16];
        std::size_t count = decode_byte_string(c.text, out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), count), c.bytes) << '"' << c.text << '"';
    }
}

TEST(PatchCommands, LineClasses)
{
    struct line_case {
        const char* line;
        command_kind kind;
        const char* command;
        const char* operand1;
        const char* operand2;
    };
    // The command word runs to the next blank and must match whole, in any case: VERIFY and CH are
    // unknown, and so is FILE;x, as a semicolon starts a comment only at the front of the word.
    // The word is returned as it was spelled, and words after the last operand are ignored.
    const line_case cases[] = {
        {"", command_kind::skipped, "", "", ""},
        {" \t \n", command_kind::skipped, "", "", ""},
        {";FILE x", command_kind::skipped, ";FILE", "", ""},
        {"  ; note", command_kind::skipped, ";", "", ""},
        {"FILE game.exe", command_kind::file, "FILE", "game.exe", ""},
        {"fIlE a b c", command_kind::file, "fIlE", "a", ""},
        {"VER 10 AB", command_kind::verify, "VER", "10", "AB"},
        {"cha 1a ff more\n", command_kind::change, "cha", "1a", "ff"},
        {"VERIFY 10 AB", command_kind::unknown, "VERIFY", "", ""},
        {"CH 1 2", command_kind::unknown, "CH", "", ""},
        {"FILE;x", command_kind::unknown, "FILE;x", "", ""},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.line);
        patch_command command = parse_command_line(c.line);
        EXPECT_EQ(command.kind, c.kind);
        EXPECT_EQ(command.command, c.command);
        // Operands are compared only for the kinds that have them; the empty ones in skipped and
        // unknown rows are not checked.
        if (c.kind == command_kind::file) {
            EXPECT_EQ(command.path, c.operand1);
        }
        if (c.kind == command_kind::verify || c.kind == command_kind::change) {
            EXPECT_EQ(command.offset_text, c.operand1);
            EXPECT_EQ(command.bytes, c.operand2);
            EXPECT_EQ(command.change, c.kind == command_kind::change);
        }
    }
}

} // namespace
