// patchscript make on the shapes of change where limits meet: runs merged
// across the 120-byte line, runs across the 256 KiB chunk edges, dense and long
// changes, and a generated pair that looks like two builds of one binary.
// Every script must stay within patch's 255-character line, patch it
// exactly, and check and reverse must agree with patch.
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

program_result patchscript(const scratch_dir& dir, const std::vector<std::string>& args)
{
    return run_companion(patchscript_program(), args, dir.path());
}

// The longest line of a script, without its line end.
std::size_t longest_line(const std::string& script)
{
    std::size_t longest = 0;
    for (std::size_t at = 0; at < script.size();) {
        std::size_t end = script.find('\n', at);
        if (end == std::string::npos)
            end = script.size();
        longest = std::max(longest, end - at);
        at = end + 1;
    }
    return longest;
}

// Makes the script from target to modified and holds it to the contract:
// lines within the limit, check says applies, patch gives the modified
// file, check then says already applied, and reverse, run after the fact,
// gives the original back.
void expect_round_trip(const std::string& original, const std::string& modified)
{
    scratch_dir dir;
    write_file(dir / "target", original);
    write_file(dir / "modified", modified);
    program_result made = patchscript(dir, {"make", "target", "modified"});
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_LE(longest_line(made.output), 254u) << "a line patch would read in pieces";
    write_file(dir / "s.txt", made.output);

    EXPECT_EQ(patchscript(dir, {"check", "s.txt"}).output, "target: applies\n");
    program_result patched = run_program(patch_program(), {"s.txt"}, dir.path());
    EXPECT_EQ(patched.output, "target... File successfully patched.\n");
    EXPECT_EQ(patched.status, 0);
    ASSERT_TRUE(read_file(dir / "target") == modified) << "the patched target is not the modified file";
    EXPECT_EQ(patchscript(dir, {"check", "s.txt"}).output, "target: already applied\n");

    program_result undo = patchscript(dir, {"reverse", "s.txt"});
    EXPECT_EQ(undo.status, 0) << undo.errors;
    EXPECT_LE(longest_line(undo.output), 254u);
    write_file(dir / "undo.txt", undo.output);
    EXPECT_EQ(run_program(patch_program(), {"undo.txt"}, dir.path()).output, "target... File successfully patched.\n");
    EXPECT_TRUE(read_file(dir / "target") == original) << "the undo did not restore the original";
}

// Flips the bytes of [from, from + length): every byte of the run differs.
void change_run(std::string& bytes, std::size_t from, std::size_t length)
{
    for (std::size_t k = from; k < from + length && k < bytes.size(); ++k)
        bytes[k] = static_cast<char>(bytes[k] ^ 0x5A);
}

struct run_shape {
    std::size_t first;   // bytes of the first changed run
    std::size_t gap;     // equal bytes after it
    std::size_t second;  // bytes of the run after the gap, 0 for none
    std::size_t at;      // where the first run begins
};

TEST(PatchscriptMakeShapes, RunsAroundTheLineLimitAndTheChunkEdge)
{
    std::vector<run_shape> shapes;
    for (std::size_t length : {1, 119, 120, 121, 125, 240, 300})
        for (std::size_t gap = 1; gap <= 6; ++gap)
            shapes.push_back({length, gap, length == 1 ? 119 : 1 + length % 7, 100});
    shapes.push_back({119, 6, 119, 100});
    shapes.push_back({60, 0, 0, 100});  // a lone run, no gap
    // Across the chunk edges of 256 KiB, 512 KiB, 1 MiB (where the reader's
    // four chunks come round to the first again) and past it: a run over
    // it, a run ending on it, a gap over it.
    for (std::size_t edge : {mebibyte / 4, mebibyte / 2, mebibyte, mebibyte * 5 / 4}) {
        shapes.push_back({300, 0, 0, edge - 150});
        shapes.push_back({120, 0, 0, edge - 120});
        shapes.push_back({117, 6, 200, edge - 120});
        shapes.push_back({118, 3, 118, edge - 119});
    }
    for (const run_shape& shape : shapes) {
        SCOPED_TRACE("run " + std::to_string(shape.first) + ", gap " + std::to_string(shape.gap) + ", run " +
                     std::to_string(shape.second) + " at " + std::to_string(shape.at));
        std::size_t size = shape.at + shape.first + shape.gap + shape.second + 500;
        std::string original = pattern_bytes(size, static_cast<unsigned>(shape.first * 31 + shape.gap));
        std::string modified = original;
        change_run(modified, shape.at, shape.first);
        change_run(modified, shape.at + shape.first + shape.gap, shape.second);
        expect_round_trip(original, modified);
    }
}

// A modified file longer than the original, whose end falls on a chunk
// edge, just before one or just after: the tail past it is CHA lines alone,
// read in chunks of the modified file without any of the original's.
TEST(PatchscriptMakeShapes, ALongerModifiedFileWhoseOriginalEndsAtAChunkEdge)
{
    for (std::size_t original_size : {mebibyte / 4 - 1, mebibyte / 4, mebibyte / 4 + 1, mebibyte}) {
        SCOPED_TRACE("original of " + std::to_string(original_size) + " bytes");
        std::string original = pattern_bytes(original_size, 5);
        std::string modified = original + pattern_bytes(mebibyte / 2 + 3, 6);
        change_run(modified, original_size - 10, 20);
        // Not expect_round_trip: an undo cannot shorten the file again.
        scratch_dir dir;
        write_file(dir / "target", original);
        write_file(dir / "modified", modified);
        program_result made = patchscript(dir, {"make", "target", "modified"});
        ASSERT_EQ(made.status, 0) << made.errors;
        write_file(dir / "s.txt", made.output);
        EXPECT_EQ(patchscript(dir, {"check", "s.txt"}).output, "target: applies\n");
        EXPECT_EQ(run_program(patch_program(), {"s.txt"}, dir.path()).status, 0);
        EXPECT_TRUE(read_file(dir / "target") == modified) << "the patched target is not the modified file";
        EXPECT_EQ(patchscript(dir, {"check", "s.txt"}).output, "target: already applied\n");
    }
}

// Random pairs with dense changes (most bytes of a stretch differ, with short
// equal gaps that merge) and long ones (runs of kilobytes).
TEST(PatchscriptMakeShapes, DenseAndLongChangesOnRandomPairs)
{
    std::mt19937 random(2026);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::size_t size = 4096 + random() % (300 * 1024);
        std::string original = pattern_bytes(size, static_cast<unsigned>(round + 7));
        std::string modified = original;
        for (int stretch = 0; stretch < 30; ++stretch) {
            std::size_t at = random() % size;
            std::size_t length = random() % 2 == 0 ? 1 + random() % 600 : 1000 + random() % 9000;
            bool dense = random() % 2 == 0;
            for (std::size_t k = at; k < at + length && k < size; ++k)
                if (!dense || random() % 8 != 0)
                    modified[k] = static_cast<char>(modified[k] + 1 + random() % 255);
        }
        expect_round_trip(original, modified);
    }
}

// Two builds of one program, as a linker makes them: the same code with
// shifted addresses in tables, scattered rewritten instructions, a string
// table with a new version, and a few hundred edits in all.
std::string generated_build(std::size_t size, std::uint32_t address_shift, std::mt19937 random, bool modified)
{
    std::string bytes = pattern_bytes(size, 99);
    // Zero-filled padding, as between sections.
    for (std::size_t at = 0; at + 4096 < size; at += 65536)
        std::fill(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 2048), '\0');
    if (!modified)
        return bytes;
    // A table of 32-bit addresses, every one moved.
    for (std::size_t at = 20000; at + 4 < 60000; at += 4) {
        std::uint32_t value = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
        value += address_shift;
        bytes[at] = static_cast<char>(value);
        bytes[at + 1] = static_cast<char>(value >> 8);
    }
    // Rewritten instructions: short runs a few bytes apart.
    for (int edit = 0; edit < 400; ++edit) {
        std::size_t at = 70000 + random() % (size - 80000);
        for (std::size_t k = 0, length = 1 + random() % 12; k < length; ++k)
            bytes[at + k] = static_cast<char>(random());
    }
    std::string version = "version 2.0.1 built 2026-12-23";
    std::copy(version.begin(), version.end(), bytes.begin() + 65000);
    return bytes;
}

TEST(PatchscriptMakeShapes, TwoBuildsOfOneProgram)
{
    std::mt19937 random(7);
    std::string original = generated_build(400 * 1024, 0, random, false);
    std::string modified = generated_build(400 * 1024, 0x1234, random, true);
    expect_round_trip(original, modified);
}

} // namespace
