// A content of pieces reads as the bytes it stands for: writes laid over
// at its start, its end, across the edge of two pieces and past its end,
// cut short; a slice of a slice; any read, also past the end; and a read
// of a file that changed since it was opened fails rather than mixing.
#include "support/scratch_dir.h"
#include "view_content.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// One change to the base content: the writes are laid over it in order, then the result is cut to
// cut_to bytes. UINT64_MAX means no cut.
struct write_case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::string>> writes;
    std::uint64_t cut_to;
};

// Asks for the whole content in one read and expects it in full, so a read that stops at the edge
// of a piece fails here.
std::string read_all(const content_sources& sources, const view_content& content)
{
    std::string bytes(content.size(), '\0');
    std::size_t done = 0;
    int fault = -1;
    EXPECT_EQ(read_content(sources, content, 0, &bytes[0], bytes.size(), done, fault), content_read::done);
    EXPECT_EQ(done, bytes.size());
    return bytes;
}

// Each case is built twice, as pieces through overlaid and as a plain string, and the two must
// agree when read whole, in random parts and through a slice.
TEST(ViewContent, WritesLaidOverReadAsTheWrittenFile)
{
    scratch_dir dir;
    const std::string first = pattern_bytes(5000, 1);
    const std::string second = pattern_bytes(3000, 2);
    write_file(dir / "first", first);
    write_file(dir / "second", second);
    content_sources sources;
    int a = sources.open((dir / "first").string(), "first");
    int b = sources.open((dir / "second").string(), "second");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Two ranges of files and bytes between: 1000 + 7 + 3000 bytes.
    view_content base;
    // These are the last 1000 bytes of the first file. In the content, the bytes between lie at
    // 1000 to 1006, and the second file starts at 1007.
    append_file_range(base, a, 4000, 1000);
    append_bytes(base, "between");
    append_file_range(base, b, 0, 3000);
    const std::string plain = first.substr(4000) + "between" + second;
    ASSERT_EQ(read_all(sources, base), plain);

    // The offsets follow from the piece edges. The write at 998 covers two bytes of the first
    // piece and four of the second. The one 10 past the end leaves zeros at 4007 to 4016 and makes
    // the size 4020. A cut at 1003 keeps only the first three bytes of the write at 1000.
    const std::vector<write_case> cases = {
        {"nothing", {}, UINT64_MAX},
        {"at the start", {{0, "AB"}}, UINT64_MAX},
        {"at the last byte", {{plain.size() - 1, "Z"}}, UINT64_MAX},
        {"across two pieces' edge", {{998, "across"}}, UINT64_MAX},
        {"right at the end: grows", {{plain.size(), "more"}}, UINT64_MAX},
        {"past the end: zeros between", {{plain.size() + 10, "far"}}, UINT64_MAX},
        {"runs side by side", {{10, "ab"}, {12, "cd"}, {2000, "x"}}, UINT64_MAX},
        {"cut shorter", {{5, "q"}}, 1003},
        {"cut inside a write", {{1000, "written"}}, 1003},
        {"cut to nothing", {{0, "gone"}}, 0},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.name);
        byte_overlay writes;
        std::string expected = plain;
        for (const auto& [offset, bytes] : c.writes) {
            writes.write(offset, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            // The string has to grow before replace: a write past the end needs its zeros first,
            // and replace throws when the offset lies beyond the string.
            if (expected.size() < offset + bytes.size())
                expected.resize(offset + bytes.size(), '\0');
            expected.replace(offset, bytes.size(), bytes);
        }
        // The cut comes after the writes and only ever shortens, so a large cut_to adds nothing.
        if (expected.size() > c.cut_to)
            expected.resize(c.cut_to);
        view_content result = overlaid(base, writes, c.cut_to);
        EXPECT_EQ(result.size(), expected.size());
        EXPECT_EQ(read_all(sources, result), expected);
        // Any read at any offset, also across the end.
        std::mt19937 random(7);
        for (int k = 0; k < 200; ++k) {
            // Adding 20 lets offsets fall past the end, and keeps the divisor above zero for the
            // content that was cut to nothing.
            std::uint64_t offset = random() % (expected.size() + 20);
            std::size_t count = random() % 1500;
            std::string got(count, '\0');
            std::size_t done = 0;
            int fault = -1;
            ASSERT_EQ(read_content(sources, result, offset, &got[0], count, done, fault), content_read::done);
            // A read that meets the end still counts as done and returns fewer bytes, or none. The
            // test of the offset is needed because substr throws for one beyond the string.
            std::string want = offset < expected.size() ? expected.substr(offset, count) : "";
            ASSERT_EQ(got.substr(0, done), want) << offset << " " << count;
        }
        view_content slice;
        // A slice that asks for more than there is ends with the content: after the cut to 1003
        // bytes, this one holds 1000.
        append_slice(slice, result, 3, 2000);
        EXPECT_EQ(read_all(sources, slice), expected.size() > 3 ? expected.substr(3, 2000) : "");
    }
}

// The file is opened and its identity taken first, then it is rewritten under the open source.
// Both the read and the identity must fail from then on.
TEST(ViewContent, AFileThatChangedIsNotReadMixed)
{
    scratch_dir dir;
    write_file(dir / "file", pattern_bytes(10000, 3));
    content_sources sources;
    int file = sources.open((dir / "file").string(), "file");
    ASSERT_GE(file, 0);
    view_content content;
    append_file_range(content, file, 0, 10000);
    recorded_file identity;
    // Succeeding here shows that the refusal at the end comes from the rewrite and not from the
    // content itself.
    ASSERT_TRUE(identity_of_content(sources, content, identity));
    write_file(dir / "file", pattern_bytes(9000, 4));  // shorter, and other bytes
    char buffer[100];
    std::size_t done = 0;
    int fault = -1;
    // The 100 bytes asked for exist in the shorter file too, so the read fails because the file
    // changed and not because it ran out of data. The fault names the source by the number open
    // returned.
    EXPECT_EQ(read_content(sources, content, 0, buffer, sizeof buffer, done, fault), content_read::changed);
    EXPECT_EQ(fault, file);
    EXPECT_FALSE(identity_of_content(sources, content, identity));
}

} // namespace
