// The bytes a script's CHA lines leave, last write winning.
#include "byte_overlay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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
            runs.push_back({offset, std::string(bytes)});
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

// Against a plain model (one slot a byte, the last write winning), with
// lookups between the writes now and then: those fold a few writes at a
// time into runs that already lie in the array, where they wait in the map
// or are merged into the array, while large folds go into the array at
// once. Every look and the runs at the end must match the model.
TEST(ByteOverlay, FoldsBetweenLooksMatchAPlainModel)
{
    constexpr std::size_t space = 3000;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::vector<int> model(space, -1);
        byte_overlay overlay;
        std::size_t writes = 200 + random() % 2000;
        unsigned look_every = 1 + random() % 60;
        for (std::size_t k = 0; k < writes; ++k) {
            std::size_t offset = random() % (space - 40);
            std::size_t count = 1 + random() % (random() % 4 == 0 ? 40 : 6);
            std::string bytes;
            for (std::size_t b = 0; b < count; ++b) {
                bytes += static_cast<char>(random() % 256);
                model[offset + b] = static_cast<unsigned char>(bytes[b]);
            }
            overlay_write(overlay, offset, reinterpret_cast<const unsigned char*>(bytes.data()), count);
            if (random() % look_every != 0)
                continue;
            std::size_t at = random() % space;
            unsigned char byte = 0;
            bool held = overlay_byte(overlay, at, byte);
            ASSERT_EQ(held, model[at] >= 0) << "byte at " << at;
            if (held) {
                ASSERT_EQ(byte, model[at]) << "byte at " << at;
            }
            std::size_t length = std::min<std::size_t>(1 + random() % 80, space - at);
            std::vector<unsigned char> applied(length, 0xEE);
            overlay_apply(overlay, at, length, applied.data());
            std::size_t not_held = at;
            while (not_held < at + length && model[not_held] >= 0)
                ++not_held;
            ASSERT_EQ(first_offset_not_held(overlay, at, length), not_held) << "from " << at;
            for (std::size_t b = 0; b < length; ++b)
                ASSERT_EQ(applied[b], model[at + b] >= 0 ? model[at + b] : 0xEE) << "applied at " << at + b;
            std::size_t end = space;
            while (end > 0 && model[end - 1] < 0)
                --end;
            ASSERT_EQ(overlay_end(overlay), end);
        }
        // The runs: every held byte once, in order, no two runs touching.
        std::vector<int> seen(space, -1);
        std::uint64_t last_end = 0;
        bool first = true;
        for (const auto& [offset, bytes] : overlay) {
            ASSERT_FALSE(bytes.empty());
            if (!first) {
                ASSERT_GT(offset, last_end) << "runs touch or overlap at " << offset;
            }
            first = false;
            for (std::size_t b = 0; b < bytes.size(); ++b)
                seen[offset + b] = static_cast<unsigned char>(bytes[b]);
            last_end = offset + bytes.size();
        }
        ASSERT_EQ(seen, model);
    }
}

} // namespace
