// One fixed script set whose results are committed byte for byte: every
// platform's build must write the same package and patch the same bytes.
#include "support/package_reader.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const std::filesystem::path golden = GOLDEN_DIR;

void copy_inputs(const scratch_dir& dir)
{
    for (const char* name : {"build-script.txt", "patch-script.txt", "target.bin", "input"})
        std::filesystem::copy(golden / name, dir / name, std::filesystem::copy_options::recursive);
}

TEST(Golden, PackageIsTheSameToTheByte)
{
    scratch_dir dir;
    copy_inputs(dir);
    program_result result = run_program(trunker_program(), {"build-script.txt"}, dir.path());
    EXPECT_EQ(result.output, read_file(golden / "expected" / "trunker-output.txt"));
    EXPECT_EQ(result.status, 0);
    std::string package_bytes = read_file(dir / "golden.trn");
    EXPECT_TRUE(package_bytes == read_file(golden / "expected" / "golden.trn")) << "golden.trn differs";

    read_package package;
    std::string error;
    ASSERT_TRUE(parse_package(package_bytes, package, error)) << error;
    ASSERT_EQ(package.entries.size(), 6u);
    EXPECT_EQ(package.entries[0].data, read_file(golden / "input" / "blocks.bin"));
    EXPECT_EQ(package.entries[5].text2, "\xe9t\xe9");
}

TEST(Golden, PatchedFileIsTheSameToTheByte)
{
    scratch_dir dir;
    copy_inputs(dir);
    program_result result = run_program(patch_program(), {"patch-script.txt"}, dir.path());
    EXPECT_EQ(result.output, read_file(golden / "expected" / "patch-output.txt"));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(read_file(dir / "target.bin") == read_file(golden / "expected" / "target-patched.bin"))
        << "the patched target differs";
}

} // namespace
