// Whole-program tests of how trunker replaces a package: whole or not at
// all, through links to the file they name, never over its own script.
#include "support/checked_package.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string banner = "\nTrunker 1.0 -=- TRN package builder\n\n";
// Only a file that begins as a package does may be replaced.
const std::string old_package = "DAVI_GPX, the previous package, to be kept whole";

program_result run_script(const scratch_dir& dir, const std::string& script)
{
    write_file(dir / "script.txt", script);
    return run_program(trunker_program(), {"script.txt"}, dir.path());
}

bool holds_temporary_file(const scratch_dir& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind(".partial-", 0) == 0)
            return true;
    return false;
}

TEST(TrunkerReplacement, PackagePathThatIsTheScriptIsRefused)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX links";
    const std::string script_text = "PACKAGE\n0\nH1\nH2\n";
    for (const char* spelling : {"script.txt", "./script.txt", "link-to-script", "hard-link"}) {
        SCOPED_TRACE(spelling);
        scratch_dir dir;
        std::string script = script_text;
        script.replace(0, 7, spelling);
        write_file(dir / "script.txt", script);
        std::filesystem::create_symlink("script.txt", dir / "link-to-script");
        std::filesystem::create_hard_link(dir / "script.txt", dir / "hard-link");
        program_result result = run_program(trunker_program(), {"script.txt"}, dir.path());
        EXPECT_EQ(result.output, banner + "Error creating TRN file: it is the build script itself.\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(read_file(dir / "script.txt"), script);
        EXPECT_FALSE(holds_temporary_file(dir));
    }
}

// The entry reads the package as it was before the run, whole.
TEST(TrunkerReplacement, EntryNamingThePackageReadsThePreviousOne)
{
    scratch_dir dir;
    write_file(dir / "out.trn", old_package);
    program_result result = run_script(dir, "out.trn\n1\nH1\nH2\nout.trn\n");
    EXPECT_EQ(result.output, banner + "Adding out.trn...\n");
    EXPECT_EQ(result.status, 0);
    read_package package = read_checked_package(dir / "out.trn");
    ASSERT_EQ(package.entries.size(), 1u);
    EXPECT_EQ(package.entries[0].data, old_package);
}

TEST(TrunkerReplacement, PermissionBitsOfTheOldPackageAreKept)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX permission bits";
    scratch_dir dir;
    write_file(dir / "kept.trn", old_package);
    std::filesystem::permissions(dir / "kept.trn", std::filesystem::perms(0640));
    run_script(dir, "kept.trn\n0\nH1\nH2\n");
    EXPECT_EQ(static_cast<int>(std::filesystem::status(dir / "kept.trn").permissions()), 0640);

    mode_t mask = umask(0);
    umask(mask);
    run_script(dir, "new.trn\n0\nH1\nH2\n");
    EXPECT_EQ(static_cast<int>(std::filesystem::status(dir / "new.trn").permissions()),
              static_cast<int>(0666 & ~mask));
}

// A link stays a link; the file it names gets the new package.
TEST(TrunkerReplacement, SymbolicLinkReplacesTheFileItNames)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX links";
    scratch_dir dir;
    std::filesystem::create_directories(dir / "store");
    write_file(dir / "store" / "real.trn", old_package);
    std::filesystem::create_symlink("store/real.trn", dir / "link.trn");
    std::filesystem::create_symlink("link.trn", dir / "link-to-link.trn");
    std::filesystem::create_symlink("store/new.trn", dir / "dangling.trn");
    for (const char* link : {"link.trn", "link-to-link.trn", "dangling.trn"}) {
        SCOPED_TRACE(link);
        program_result result = run_script(dir, std::string(link) + "\n0\n" + link + "\nH2\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(std::filesystem::is_symlink(dir / link));
        EXPECT_EQ(read_checked_package(dir / link).text1, link);
    }
    EXPECT_EQ(read_checked_package(dir / "store" / "new.trn").text1, "dangling.trn");
    EXPECT_FALSE(holds_temporary_file(dir));
}

// In a sticky folder that everyone may write (/tmp), a link is followed
// only where the kernel's protected_symlinks rule would follow it: when it
// belongs to the user or to the folder's owner. trunker follows the link
// itself, so the kernel never sees it.
TEST(TrunkerReplacement, LinkInAStickyFolderOfAnotherUser)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX links and owners";
    scratch_dir dir;
    std::filesystem::create_directories(dir / "shared");
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    write_file(dir / "mine.trn", old_package);
    std::filesystem::create_symlink(dir / "mine.trn", dir / "shared" / "own-link.trn");
    write_file(dir / "script.txt", "shared/own-link.trn\n0\nH1\nH2\n");
    program_result own = run_program(trunker_program(), {"script.txt"}, dir.path());
    EXPECT_EQ(own.status, 0) << "the user's own link is followed";
    EXPECT_EQ(read_checked_package(dir / "mine.trn").text1, "H1");

    if (!tests_run_as_root())
        GTEST_SKIP() << "a link of another user needs root to make";
    write_file(dir / "mine.trn", old_package);
    std::filesystem::create_symlink(dir / "mine.trn", dir / "shared" / "their-link.trn");
    ASSERT_EQ(lchown((dir / "shared" / "their-link.trn").c_str(), ORDINARY_USER_ID, ORDINARY_USER_ID), 0);
    write_file(dir / "script.txt", "shared/their-link.trn\n0\nH1\nH2\n");
    program_result theirs = run_program(trunker_program(), {"script.txt"}, dir.path(), {}, true);
    EXPECT_EQ(theirs.output, banner + "Error creating TRN file.\n");
    EXPECT_EQ(theirs.errors, "trunker: shared/their-link.trn: Permission denied\n");
    EXPECT_EQ(theirs.status, 2);
    EXPECT_EQ(read_file(dir / "mine.trn"), old_package) << "the file the link names was replaced";
}

// The script comes through a FIFO, so the run waits, package begun, for the
// rest of it; then a signal ends it. fread fills its 4096 bytes first, so
// the part sent fills them exactly with comment lines.
TEST(TrunkerReplacement, SignalRemovesTheUnfinishedPackage)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX signals and FIFOs";
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        scratch_dir dir;
        write_file(dir / "out.trn", old_package);
        write_file(dir / "A", pattern_bytes(20000, 4));
        ASSERT_EQ(mkfifo((dir / "script.txt").c_str(), 0600), 0);
        int process = start_program(trunker_program(), {"script.txt"}, dir.path());
        ASSERT_GT(process, 0);
        int fifo = open_fifo_writer(dir / "script.txt");
        ASSERT_GE(fifo, 0);
        std::string part = "out.trn\n2\nH1\nH2\nA\n";
        while (part.size() < 4096)
            part += std::string(std::min<std::size_t>(79, 4096 - part.size() - 1), '#') + "\n";
        ASSERT_EQ(write(fifo, part.data(), part.size()), static_cast<ssize_t>(part.size()));
        for (int wait = 0; wait < 1000 && !holds_temporary_file(dir); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(holds_temporary_file(dir)) << "the run never began its package";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(process, signal_number);
        int end_signal = wait_for_end_signal(process);
        close(fifo);
        if (std::getenv("TEST_PROGRAM_LAUNCHER") == nullptr) {
            EXPECT_EQ(end_signal, signal_number);
        }
        EXPECT_EQ(read_file(dir / "out.trn"), old_package);
        EXPECT_FALSE(holds_temporary_file(dir));
    }
}

} // namespace
