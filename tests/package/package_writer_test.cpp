// An input that is shorter than its measured length, as when it shrinks
// while it is copied: the blocks keep their announced lengths, and no stale
// byte of the copy buffer reaches the package.
#include "package_writer.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the value from the highest byte down, so the bytes 2A 10 00 00 give 0x102A. The cast to
// unsigned char keeps a byte of 0x80 or more from being sign-extended over the bits above it. Four
// bytes must be present at the given position, since nothing here checks for them.
std::uint32_t le32_at(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The announced numbers are kept apart from the joined block contents, so a test can tell a wrong
// header from wrong data.
struct decoded_data {
    std::uint32_t data_size = 0;
    std::uint32_t block_count = 0;
    std::vector<std::uint32_t> block_lengths;
    std::string data;
    bool ends_after_last_block = false;
};

// Reads the layout back without the writer's help: data size, block count, then for each block its
// length and its bytes.
decoded_data decode(const std::string& bytes)
{
    decoded_data decoded;
    decoded.data_size = le32_at(bytes, 0);
    decoded.block_count = le32_at(bytes, 4);
    std::size_t at = 8;
    // The loop ends early when no whole length field is left. In a block that is cut off, substr
    // returns just the bytes present, but the position still moves by the full length. It then
    // lies past the end, and ends_after_last_block stays false.
    for (std::uint32_t b = 0; b < decoded.block_count && at + 4 <= bytes.size(); ++b) {
        std::uint32_t length = le32_at(bytes, at);
        decoded.block_lengths.push_back(length);
        decoded.data += bytes.substr(at + 4, length);
        at += 4 + length;
    }
    decoded.ends_after_last_block = at == bytes.size();
    return decoded;
}

// Full blocks first, then one for the remainder: 2 * BLOCK_LIMIT + 5 gives BLOCK_LIMIT,
// BLOCK_LIMIT, 5. An exact multiple gets no empty block at its end.
std::vector<std::uint32_t> expected_lengths(std::uint64_t size)
{
    std::vector<std::uint32_t> lengths(size / BLOCK_LIMIT, BLOCK_LIMIT);
    if (size % BLOCK_LIMIT != 0)
        lengths.push_back(static_cast<std::uint32_t>(size % BLOCK_LIMIT));
    return lengths;
}

// Copies an input of present_size bytes announced as announced bytes.
decoded_data copy_entry(std::size_t present_size, std::uint64_t announced, bool& read_whole,
                        std::string& present)
{
    scratch_dir dir;
    present = pattern_bytes(present_size, 3);
    write_file(dir / "input", present);
    input_file input;
    open_input_file((dir / "input").string(), input);
    EXPECT_EQ(input.state, input_state::opened);
    package_stream package;
    EXPECT_EQ(create_package(package, (dir / "out").string()), replacement_start::started);
    std::vector<unsigned char> buffer(COPY_BUFFER_SIZE, 0xEE);  // stale content
    read_whole = write_entry_data(package, input, announced, buffer.data());
    close_input_file(input);
    // The package is kept before "out" is read back, so the decoded bytes are those of the
    // finished file.
    EXPECT_TRUE(keep_package(package));
    return decode(read_file(dir / "out"));
}

// The announced size rules the layout and the file's real size rules only the content: header,
// block count and block lengths must be those of a whole input, and write_entry_data reports the
// shortage by returning false.
TEST(EntryData, ShortInputIsPaddedWithZerosNotStaleBytes)
{
    struct short_case {
        const char* title;
        std::size_t present;
        std::uint64_t announced;
    };
    // announced must be larger than present in each row, because the padding length below is their
    // unsigned difference.
    const short_case cases[] = {
        {"a few blocks, written block by block", 100, 2 * BLOCK_LIMIT + 5},
        {"more than the copy buffer, in vectored writes", 100, COPY_BUFFER_SIZE + 3 * BLOCK_LIMIT + 7},
        {"ends inside the second buffer", COPY_BUFFER_SIZE + 10, 2 * COPY_BUFFER_SIZE + 1},
    };
    for (const short_case& c : cases) {
        SCOPED_TRACE(c.title);
        bool read_whole = true;
        std::string present;
        decoded_data decoded = copy_entry(c.present, c.announced, read_whole, present);
        EXPECT_FALSE(read_whole);
        EXPECT_EQ(decoded.data_size, c.announced);
        EXPECT_EQ(decoded.block_count, expected_lengths(c.announced).size());
        EXPECT_EQ(decoded.block_lengths, expected_lengths(c.announced));
        EXPECT_TRUE(decoded.ends_after_last_block);
        // Compared inside EXPECT_TRUE, so a failure prints the short message and not two strings
        // of buffer size.
        EXPECT_TRUE(decoded.data == present + std::string(c.announced - c.present, '\0'))
            << "the data is not the file's bytes followed by zeros";
    }
}

TEST(EntryData, WholeInputIsCopiedExactly)
{
    // The sizes lie at the edges: a single byte, one byte more than a block, exactly one copy
    // buffer, and several buffers with an odd rest.
    for (std::size_t size : {std::size_t{1}, std::size_t{BLOCK_LIMIT + 1}, COPY_BUFFER_SIZE,
                             3 * COPY_BUFFER_SIZE + 17}) {
        SCOPED_TRACE(size);
        bool read_whole = false;
        std::string present;
        decoded_data decoded = copy_entry(size, size, read_whole, present);
        EXPECT_TRUE(read_whole);
        EXPECT_EQ(decoded.block_lengths, expected_lengths(size));
        EXPECT_TRUE(decoded.ends_after_last_block);
        EXPECT_TRUE(decoded.data == present);
    }
}

} // namespace
