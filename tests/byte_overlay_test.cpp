// The bytes a script's CHA lines leave, last write winning.
#include "byte_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct write {
    std::uint64_t offset;
    std::string bytes;
};

TEST(ByteOverlay, WritesMergeAndTheLastWins)
{
    struct overlay_case {
        const char* title;
        std::vector<write> writes;
        std::vector<write> runs;  // what the overlay holds afterwards
    };
    const std::vector<overlay_case> cases = {
        {"one write", {{5, "abc"}}, {{5, "abc"}}},
        {"apart", {{0, "ab"}, {10, "cd"}}, {{0, "ab"}, {10, "cd"}}},
        {"touching", {{0, "ab"}, {2, "cd"}}, {{0, "abcd"}}},
        {"touching before", {{2, "cd"}, {0, "ab"}}, {{0, "abcd"}}},
        {"overlap, last wins", {{0, "aaaa"}, {2, "bbbb"}}, {{0, "aabbbb"}}},
        {"inside an earlier write", {{0, "aaaaaa"}, {2, "b"}}, {{0, "aabaaa"}}},
        {"covering several", {{0, "a"}, {3, "b"}, {6, "c"}, {1, "xxxxx"}}, {{0, "axxxxxc"}}},
        {"same offset again", {{4, "ab"}, {4, "cd"}}, {{4, "cd"}}},
    };
    for (const overlay_case& c : cases) {
        SCOPED_TRACE(c.title);
        byte_overlay overlay;
        for (const write& w : c.writes)
            overlay_write(overlay, w.offset, reinterpret_cast<const unsigned char*>(w.bytes.data()), w.bytes.size());
        std::vector<write> runs;
        for (const auto& [offset, bytes] : overlay)
            runs.push_back({offset, bytes});
        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t k = 0; k < runs.size(); ++k) {
            EXPECT_EQ(runs[k].offset, c.runs[k].offset);
            EXPECT_EQ(runs[k].bytes, c.runs[k].bytes);
        }
    }
    byte_overlay overlay;
    overlay_write(overlay, 10, reinterpret_cast<const unsigned char*>("xy"), 2);
    unsigned char byte = 0;
    EXPECT_FALSE(overlay_byte(overlay, 9, byte));
    EXPECT_TRUE(overlay_byte(overlay, 11, byte));
    EXPECT_EQ(byte, 'y');
    EXPECT_FALSE(overlay_byte(overlay, 12, byte));
}

} // namespace
