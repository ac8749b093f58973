// An input that is shorter than its measured length, as when it shrinks
// while it is copied: the blocks keep their announced lengths, and no stale
// byte of the copy buffer reaches the package.
#include "entry_data.h"
#include "package_format.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes one entry's data from an input file into a package, then reads the package back and
// checks its layout byte by byte. The layout is the data size and the block count, four bytes
// each, then every block as a four-byte length followed by its data. One test announces more than
// the input holds, the other exactly what it holds.
std::uint32_t le32_at(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Goes from the highest byte down: 01 02 00 00 gives 0x0201, or 513. The cast keeps bytes from
    // 0x80 up from being sign-extended.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

TEST(EntryData, ShortInputIsPaddedWithZerosNotStaleBytes)
{
    scratch_dir dir;
    const std::string present = pattern_bytes(100, 3);
    write_file(dir / "input", present);
    std::FILE* input = std::fopen((dir / "input").string().c_str(), "rb");
    ASSERT_NE(input, nullptr);
    package_stream package;
    ASSERT_TRUE(create_package(package, (dir / "out").string().c_str()));
    std::vector<unsigned char> buffer(BLOCK_LIMIT, 0xEE);  // stale content

    // Two full blocks and one of 5 bytes, though the input has only 100 bytes: the first block is
    // partly padding, the others wholly.
    const std::uint64_t announced = 2 * BLOCK_LIMIT + 5;
    EXPECT_FALSE(write_entry_data(package, input, announced, buffer.data()));
    std::fclose(input);
    close_package(package);
    ASSERT_TRUE(package_ok(package));

    std::string bytes = read_file(dir / "out");
    ASSERT_EQ(bytes.size(), 8 + 3 * 4 + announced);
    EXPECT_EQ(le32_at(bytes, 0), announced);
    EXPECT_EQ(le32_at(bytes, 4), 3u);
    EXPECT_EQ(le32_at(bytes, 8), BLOCK_LIMIT);
    EXPECT_EQ(bytes.substr(12, 100), present);
    EXPECT_EQ(bytes.substr(112, BLOCK_LIMIT - 100), std::string(BLOCK_LIMIT - 100, '\0'));
    // The first block's data starts at 12, after the 8 bytes of sizes and its own length.
    std::size_t second = 12 + BLOCK_LIMIT;
    EXPECT_EQ(le32_at(bytes, second), BLOCK_LIMIT);
    EXPECT_EQ(bytes.substr(second + 4, BLOCK_LIMIT), std::string(BLOCK_LIMIT, '\0'));
    std::size_t third = second + 4 + BLOCK_LIMIT;
    EXPECT_EQ(le32_at(bytes, third), 5u);
    EXPECT_EQ(bytes.substr(third + 4), std::string(5, '\0'));
}

TEST(EntryData, WholeInputReportsSuccess)
{
    scratch_dir dir;
    // One byte over the limit forces a second block holding just that byte.
    const std::string present = pattern_bytes(BLOCK_LIMIT + 1, 4);
    write_file(dir / "input", present);
    std::FILE* input = std::fopen((dir / "input").string().c_str(), "rb");
    ASSERT_NE(input, nullptr);
    package_stream package;
    ASSERT_TRUE(create_package(package, (dir / "out").string().c_str()));
    std::vector<unsigned char> buffer(BLOCK_LIMIT);
    EXPECT_TRUE(write_entry_data(package, input, present.size(), buffer.data()));
    std::fclose(input);
    close_package(package);
    std::string bytes = read_file(dir / "out");
    EXPECT_EQ(bytes.substr(12, BLOCK_LIMIT), present.substr(0, BLOCK_LIMIT));
    // 16 is the 8 bytes of sizes plus two block lengths of 4.
    EXPECT_EQ(bytes.substr(16 + BLOCK_LIMIT), present.substr(BLOCK_LIMIT));
}

} // namespace
