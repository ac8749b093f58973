// The VER rule that dospatch and every dry run share.
#include "ver_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The one VER rule: the first byte that differs, else a target that ends
// before the line's bytes do.
TEST(VerRule, FirstMismatchThenTooShort)
{
    const unsigned char expected[] = {0x41, 0x42, 0x43};
    struct verdict_case {
        const char* title;
        std::vector<unsigned char> found;
        std::size_t held;
        std::string verdict;
    };
    const std::vector<verdict_case> cases = {
        {"every byte matches", {0x41, 0x42, 0x43}, 3, ""},
        {"the first byte differs", {0x61, 0x42, 0x43}, 3, "Mismatch at offset 00000010: expected 41, was 61."},
        {"the last byte differs", {0x41, 0x42, 0xFF}, 3, "Mismatch at offset 00000012: expected 43, was ff."},
        {"the file ends after the first byte", {0x41, 0x00, 0x00}, 1, "File too short."},
        {"a mismatch within what the file holds", {0x41, 0x00, 0x00}, 2,
         "Mismatch at offset 00000011: expected 42, was 00."},
        {"the file ends at the offset", {0x00, 0x00, 0x00}, 0, "File too short."},
    };
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ver_verdict(0x10, expected, c.found.data(), 3, c.held), c.verdict);
    }
    patch_command negative = parse_command_line("VER -10 41");
    EXPECT_EQ(negative_offset_report(negative), "Negative offset -10.");
}

} // namespace
