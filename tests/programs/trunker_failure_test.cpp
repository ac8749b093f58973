// Whole-program tests of trunker where writing fails or the package would
// pass the format's 4 GiB limit.
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

const std::string banner = "\nTrunker 1.0 -=- TRN package builder\n\n";
const std::string limit_message = "TRN file would pass the 4 GiB limit.\n";

program_result run_script(const scratch_dir& dir, const std::string& script, bool expect_errors = false)
{
    write_file(dir / "script.txt", script);
    return run_program(trunker_program(), {"script.txt"}, dir.path(), {}, expect_errors);
}

std::string write_error(int error)
{
    return "Error writing TRN file: " + std::string(std::strerror(error)) + ".\n";
}

// Only a file that begins as a package does may be replaced.
const std::string old_package = "DAVI_GPX, the previous package, to be kept whole";

// The folder holds nothing but what the test laid out: no temporary file.
void expect_no_leftovers(const scratch_dir& dir, std::size_t files_laid_out)
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++count;
    }
    EXPECT_EQ(count, files_laid_out);
}

// A file size limit fails the write with EFBIG, as a full disk fails it
// with ENOSPC; the old package must survive either.
TEST(TrunkerWriteFailure, FailedWriteKeepsTheOldPackage)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs a POSIX file size limit";
    struct failure_case {
        const char* title;
        std::string input;
        std::uint64_t file_size_limit;
        std::string output;
    };
    const failure_case cases[] = {
        {"found at the final flush", "small", 40,
         "Adding A...\n" + write_error(EFBIG)},
        {"found while copying", pattern_bytes(300000, 1), 100000,
         "Adding A... " + write_error(EFBIG)},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        write_file(dir / "A", c.input);
        write_file(dir / "out.trn", old_package);
        write_file(dir / "script.txt", "out.trn\n1\nH1\nH2\nA\n");
        run_limits limits;
        limits.file_size_limit = c.file_size_limit;
        program_result result = run_program(trunker_program(), {"script.txt"}, dir.path(), limits);
        EXPECT_EQ(result.output, banner + c.output);
        EXPECT_EQ(result.status, 6);
        EXPECT_EQ(read_file(dir / "out.trn"), old_package);
        expect_no_leftovers(dir, 3);
    }
}

// Only a regular file is a package: a device or a FIFO is never written,
// and opening a FIFO must not wait for a reader.
TEST(TrunkerPackagePath, NotARegularFileIsRefused)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX devices and FIFOs";
    scratch_dir dir;
    std::filesystem::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("fifo", dir / "link-to-fifo");
    const std::string not_replaced = ": not a regular file, and only a package is replaced\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev/null", not_replaced}, {"/dev/full", not_replaced}, {"fifo", not_replaced},
        {"link-to-fifo", not_replaced}, {"folder", ": it is a folder, not a package\n"}};
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        program_result result = run_script(dir, path + "\n0\nH1\nH2\n", true);
        EXPECT_EQ(result.output, banner + "Error creating TRN file.\n");
        EXPECT_EQ(result.errors, "trunker: " + path + reason);
        EXPECT_EQ(result.status, 2);
    }
    expect_no_leftovers(dir, 4);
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

// Refused before any of the entry's bytes are copied; the old package stays.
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
        write_file(dir / "out.trn", old_package);
        program_result result = run_script(dir, "out.trn\n1\nT\nT\nbig\n");
        EXPECT_EQ(result.output, banner + "Adding big... " + limit_message);
        EXPECT_EQ(result.status, 7);
        EXPECT_EQ(read_file(dir / "out.trn"), old_package);
        expect_no_leftovers(dir, 3);
    }
}

} // namespace
