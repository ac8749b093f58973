// Whole-program tests of trunker where writing fails or the package would
// pass the format's 4 GiB limit.
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

const std::string banner = "\nTrunker 1.0 -=- TRN package builder\n\n";
const std::string limit_message = "TRN file would pass the 4 GiB limit.\n";

program_result run_script(const scratch_dir& dir, const std::string& script)
{
    write_file(dir / "script.txt", script);
    return run_program(trunker_program(), {"script.txt"}, dir.path());
}

std::string write_error()
{
    return "Error writing TRN file: " + std::string(std::strerror(ENOSPC)) + ".\n";
}

TEST(TrunkerWriteFailure, FullDiskFoundAtTheFinalFlush)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs /dev/full";
    scratch_dir dir;
    write_file(dir / "A", "small");
    program_result result = run_script(dir, "/dev/full\n1\nH1\nH2\nA\n");
    EXPECT_EQ(result.output, banner + "Adding A...\n" + write_error());
    EXPECT_EQ(result.status, 6);
}

TEST(TrunkerWriteFailure, FullDiskFoundWhileCopying)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs /dev/full";
    scratch_dir dir;
    write_file(dir / "A", pattern_bytes(300000, 1));
    write_file(dir / "B", "b");
    program_result result = run_script(dir, "/dev/full\n2\nH1\nH2\nA\nB\n");
    EXPECT_EQ(result.output, banner + "Adding A... " + write_error());
    EXPECT_EQ(result.status, 6);
}

// The package ends right after the entry's data: 38 bytes of header, one
// slot and the texts "T", 6 of texts for "big", data_size, block_count and
// the block lengths.
std::uint64_t package_size_with(std::uint64_t data_size)
{
    return 38 + 6 + 8 + 4 * ((data_size + 8183) / 8184) + data_size;
}

std::uint64_t largest_fitting_data_size()
{
    std::uint64_t size = 0xFFFFFFFFu - package_size_with(0);
    while (package_size_with(size) > 0xFFFFFFFFu)
        --size;
    return size;
}

// Refused before any of the entry's bytes are copied: the package stays small.
TEST(TrunkerSizeLimit, EntryThatWouldPassTheLimitIsRefused)
{
    struct limit_case {
        const char* title;
        std::uint64_t input_size;
    };
    const limit_case cases[] = {
        {"input of 4 GiB, more than data_size holds", std::uint64_t{1} << 32},
        {"package one byte past the limit", largest_fitting_data_size() + 1},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        make_sparse_file(dir / "big", c.input_size);
        program_result result = run_script(dir, "out.trn\n1\nT\nT\nbig\n");
        EXPECT_EQ(result.output, banner + "Adding big... " + limit_message);
        EXPECT_EQ(result.status, 7);
        EXPECT_LT(std::filesystem::file_size(dir / "out.trn"), 1024u);
    }
}

// Written to /dev/null, so the whole 4 GiB - 1 bytes pass without a disk.
TEST(TrunkerSizeLimit, PackageEndingAtTheLimitIsComplete)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs /dev/null";
    scratch_dir dir;
    std::uint64_t size = largest_fitting_data_size();
    ASSERT_EQ(package_size_with(size), 0xFFFFFFFFu) << "pick a size that ends the package at the limit";
    make_sparse_file(dir / "big", size);
    program_result result = run_script(dir, "/dev/null\n1\nT\nT\nbig\n");
    EXPECT_EQ(result.output, banner + "Adding big...\n");
    EXPECT_EQ(result.status, 0);
}

} // namespace
