// Whole-program tests of the process around a run: a console that fails or
// is closed never costs the package or the targets.
#include "support/checked_package.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// With SIGPIPE at its default a closed pipe would kill the run half-way.
TEST(ProcessSetup, TrunkerFinishesThePackageWhenTheConsoleReaderIsGone)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX pipes";
    scratch_dir dir;
    std::string script = "out.trn\n300\nH1\nH2\n";
    for (int k = 0; k < 300; ++k) {
        write_file(dir / ("in" + std::to_string(k)), pattern_bytes(100, static_cast<unsigned>(k)));
        script += "in" + std::to_string(k) + "\n";
    }
    write_file(dir / "script.txt", script);
    run_limits limits;
    limits.output_reader_gone = true;
    program_result result = run_program(trunker_program(), {"script.txt"}, dir.path(), limits);
    EXPECT_EQ(result.status, 6);
    read_package package = read_checked_package(dir / "out.trn");
    ASSERT_EQ(package.entries.size(), 300u);
    EXPECT_EQ(package.entries[299].data, pattern_bytes(100, 299));
}

TEST(ProcessSetup, PatchFinishesEveryTargetWhenTheConsoleReaderIsGone)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX pipes";
    scratch_dir dir;
    std::string script;
    for (int k = 0; k < 400; ++k) {
        write_file(dir / ("t" + std::to_string(k)), "0123");
        script += "FILE t" + std::to_string(k) + "\nCHA 1 41\n";
    }
    write_file(dir / "script.txt", script);
    run_limits limits;
    limits.output_reader_gone = true;
    program_result result = run_program(patch_program(), {"script.txt"}, dir.path(), limits);
    EXPECT_EQ(result.status, 3);
    for (int k = 0; k < 400; ++k)
        ASSERT_EQ(read_file(dir / ("t" + std::to_string(k))), "0A23") << k;
}

// Closed descriptors 0 and 1 would go to the script and the first file the
// program opens, and the console text into that file.
TEST(ProcessSetup, ClosedStandardDescriptorsNeverReachTheFiles)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX descriptors";
    scratch_dir dir;
    run_limits limits;
    limits.input_and_output_closed = true;

    write_file(dir / "A", "a");
    write_file(dir / "build.txt", "out.trn\n1\nH1\nH2\nA\n");
    program_result built = run_program(trunker_program(), {"build.txt"}, dir.path(), limits);
    EXPECT_EQ(built.status, 0);
    read_package package = read_checked_package(dir / "out.trn");
    ASSERT_EQ(package.entries.size(), 1u);
    EXPECT_EQ(package.entries[0].data, "a");

    write_file(dir / "T", "0123456789");
    write_file(dir / "patch.txt", "FILE T\nVER 0 FF\nFILE A\nCHA 0 62\n");
    program_result patched = run_program(patch_program(), {"patch.txt"}, dir.path(), limits);
    EXPECT_EQ(patched.status, 0);
    EXPECT_EQ(read_file(dir / "T"), "0123456789");
    EXPECT_EQ(read_file(dir / "A"), "b");
}

} // namespace
