// Runs at the format's limits, not timed: the most entries a script can
// declare, a package that ends at the last byte the 32-bit offsets allow, and
// a patch script of a million lines at offsets near 7FFFFFFF of a target of
// several gigabytes. Each must hold with nothing lost.
#include "support/package_reader.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string banner = "\nTrunker 1.0 -=- TRN package builder\n\n";

TEST(Load, TrunkerWith65535Entries)
{
    scratch_dir dir;
    std::string script = "out.trn\n65535\nall\nentries\n";
    std::string expected_output = banner;
    for (unsigned k = 0; k < 65535; ++k) {
        std::string name = (k % 1000 == 0 ? "f" : "*e") + std::to_string(k);
        if (k % 1000 == 0)
            write_file(dir / name, pattern_bytes(k / 10, k));
        script += name + " " + std::to_string(k) + "\n";
        expected_output += "Adding " + name + "..." + (k % 1000 == 0 ? "\n" : " not found - creating empty file.\n");
    }
    write_file(dir / "script.txt", script);
    program_result result = run_program(trunker_program(), {"script.txt"}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.output == expected_output) << "the Adding lines differ";

    read_package package;
    std::string error;
    ASSERT_TRUE(parse_package(read_file(dir / "out.trn"), package, error)) << error;
    ASSERT_EQ(package.entries.size(), 65535u);
    EXPECT_EQ(package.text1_offset, 30u + 4u * 65535u);
    for (unsigned k = 0; k < 65535; ++k) {
        const read_entry& entry = package.entries[k];
        bool real = k % 1000 == 0;
        ASSERT_EQ(entry.name, (real ? "f" : "e") + std::to_string(k));
        ASSERT_EQ(entry.text2, std::to_string(k));
        ASSERT_EQ(entry.data, real ? pattern_bytes(k / 10, k) : "") << entry.name;
    }
}

// 38 bytes of header, one slot and the texts "T"; 6 for the texts of "big";
// data_size, block_count and a length for each block.
std::uint64_t package_size_with(std::uint64_t data_size)
{
    return 38 + 6 + 8 + 4 * ((data_size + 8183) / 8184) + data_size;
}

TEST(Load, TrunkerPackageEndingAtTheLastByteOffsetsAllow)
{
    scratch_dir dir;
    if (std::filesystem::space(dir.path()).available < (std::uint64_t{5} << 30))
        GTEST_SKIP() << "needs 5 GiB of free disk for a package of 4 GiB - 1 bytes";
    std::uint64_t data_size = 0xFFFFFFFFu - package_size_with(0);
    while (package_size_with(data_size) > 0xFFFFFFFFu)
        --data_size;
    ASSERT_EQ(package_size_with(data_size), 0xFFFFFFFFu);
    make_sparse_file(dir / "big", data_size);
    write_file(dir / "script.txt", "out.trn\n1\nT\nT\nbig\n");
    program_result result = run_program(trunker_program(), {"script.txt"}, dir.path());
    EXPECT_EQ(result.output, banner + "Adding big...\n");
    EXPECT_EQ(result.status, 0);

    EXPECT_EQ(std::filesystem::file_size(dir / "out.trn"), 0xFFFFFFFFu);
    read_package package;
    std::string error;
    ASSERT_TRUE(parse_package_file((dir / "out.trn").string(), package, error)) << error;
    ASSERT_EQ(package.entries.size(), 1u);
    EXPECT_EQ(package.entries[0].data_size, data_size);
    EXPECT_TRUE(package.entries[0].data_all_zero);
}

std::string read_range(const std::filesystem::path& path, std::uint64_t from, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::string bytes(count, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

TEST(Load, PatchMillionLinesNearTheOffsetLimit)
{
    scratch_dir dir;
    const std::uint64_t target_size = 0xC0000000u;  // 3 GiB, sparse
    const std::uint64_t region = 0x7FF00000u;       // the last MiB up to 7FFFFFFF, and 3 bytes past it
    const std::size_t region_size = 0x100000 + 4;
    make_sparse_file(dir / "big", target_size);

    std::string model(region_size, '\0');
    std::string script = "FILE big\n";
    char line[64];
    for (std::uint32_t i = 0; i < 999999; ++i) {
        std::uint32_t offset = (i * 7919u) % 0x100000u;  // at most 7FFFFFFF: no clamp
        if (i % 2 == 0) {
            std::uint32_t value = i * 2654435761u;
            std::snprintf(line, sizeof line, "CHA %x %08x\n", static_cast<unsigned>(region + offset), value);
            for (int k = 0; k < 4; ++k)
                model[offset + static_cast<std::size_t>(k)] = static_cast<char>((value >> (24 - 8 * k)) & 0xFF);
        } else {
            std::snprintf(line, sizeof line, "VER %X %02x%02x\n", static_cast<unsigned>(region + offset),
                          static_cast<unsigned char>(model[offset]), static_cast<unsigned char>(model[offset + 1]));
        }
        script += line;
    }
    write_file(dir / "script.txt", script);
    program_result result = run_program(patch_program(), {"script.txt"}, dir.path());
    EXPECT_EQ(result.output, "big... File successfully patched.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "big"), target_size);
    std::string changed = read_range(dir / "big", region, region_size);
    ASSERT_EQ(changed.size(), model.size());
    std::size_t first_difference = 0;
    while (first_difference < model.size() && changed[first_difference] == model[first_difference])
        ++first_difference;
    EXPECT_EQ(first_difference, model.size()) << "the changed region differs from here on";
    EXPECT_EQ(read_range(dir / "big", region - 4096, 4096), std::string(4096, '\0'));
}

} // namespace
