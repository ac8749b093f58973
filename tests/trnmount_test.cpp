// trnmount: a package mounted through FUSE reads as the tree that
// untrunker extract writes, and unmounts with fusermount3 -u.
#include "support/package_bytes.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>

namespace {

// Mounts a package through FUSE, compares the tree with the one the extractor writes, then
// unmounts it and checks the exit status. A folder counts as mounted once its device number
// differs from its parent's; a failed stat counts as not mounted. The first test polls for that
// change, because the mount appears some time after the program starts. The second expects
// refusals, so it checks that nothing got mounted and that the files involved kept their bytes.
bool mounted_at(const std::filesystem::path& mount_point)
{
    struct stat inside, outside;
    return stat(mount_point.c_str(), &inside) == 0 && stat(mount_point.parent_path().c_str(), &outside) == 0 &&
           inside.st_dev != outside.st_dev;
}

TEST(Trnmount, MountedTreeIsTheExtractedTree)
{
    int fuse = open("/dev/fuse", O_RDWR);
    if (fuse < 0)
        GTEST_SKIP() << "no usable /dev/fuse here: FUSE cannot mount";
    close(fuse);
    if (std::system("fusermount3 -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no fusermount3 (Debian: fuse3)";
    scratch_dir dir;
    // The names mix both separators, and one tries to climb out of the tree. 8185 bytes is one
    // more than the 8184 a block holds, so DEEP.BIN needs a second block. Of two entries with one
    // name the first is kept, unless it is empty and the later one has data.
    package_bytes_spec spec{7, "Game", "v1",
                            {{"DATA\\LEVEL1.MAP", "", "", pattern_bytes(100000, 1)},
                             {"DATA/SUB/DEEP.BIN", "", "", pattern_bytes(8185, 2)},
                             {"readme.txt", "", "", "read me"},
                             {"../outside", "", "", "left out"},
                             {"empty", "", "", ""},
                             {"empty", "", "", "data replaces an empty entry's file"},
                             {"readme.txt", "", "", "the first is kept"}}};
    write_file(dir / "p.trn", package_bytes(spec));
    std::filesystem::create_directories(dir / "mnt");
    int process = start_program(trnmount_program(), {"-f", "p.trn", "mnt"}, dir.path(), {}, dir / "errors.txt");
    // Waits at most 500 * 20 ms = 10 s. The loop watches only the mount point, so a program that
    // ends early still costs the whole wait.
    for (int wait = 0; wait < 500 && !mounted_at(dir / "mnt"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!mounted_at(dir / "mnt")) {
        // Waiting for the program first lets it finish writing errors.txt before that file is
        // read.
        int status = wait_for_exit_status(process, 5);
        std::string errors = read_file(dir / "errors.txt");
        // A refusal by the system skips the test; any other reason for not mounting fails it.
        if (errors.find("Operation not permitted") != std::string::npos ||
            errors.find("Permission denied") != std::string::npos)
            GTEST_SKIP() << "FUSE may not mount here: " << errors;
        FAIL() << "trnmount did not mount (status " << status << "): " << errors;
    }
    // A failed ASSERT leaves the test early, and this still unmounts. Declared after dir, it is
    // destroyed before dir is. After a normal run the mount is already gone, hence the silenced
    // errors.
    struct unmount_at_end {
        std::filesystem::path mount_point;
        ~unmount_at_end() { std::system(("fusermount3 -u '" + mount_point.string() + "' 2> /dev/null").c_str()); }
    } unmount{dir / "mnt"};
    EXPECT_EQ(read_file(dir / "mnt" / "DATA" / "LEVEL1.MAP"), spec.entries[0].data);
    EXPECT_EQ(run_companion(untrunker_program(), {"extract", "p.trn", "out"}, dir.path()).status, 1);
    std::string diff = "diff -r '" + (dir / "mnt").string() + "' '" + (dir / "out").string() + "'";
    // diff -r returns 0 only if both trees hold the same names and contents.
    EXPECT_EQ(std::system(diff.c_str()), 0);
    EXPECT_EQ(read_file(dir / "mnt" / "empty"), "data replaces an empty entry's file");
    EXPECT_NE(read_file(dir / "errors.txt").find("1 entry left out"), std::string::npos);
    // Files take the blocks of their size, so du and tar -S see data.
    struct stat level;
    ASSERT_EQ(stat((dir / "mnt" / "DATA" / "LEVEL1.MAP").c_str(), &level), 0);
    EXPECT_EQ(level.st_blocks, 200);  // 100000 bytes: 25 blocks of 4096
    EXPECT_EQ(level.st_blksize, 4096);
    ASSERT_EQ(stat((dir / "mnt" / "empty").c_str(), &level), 0);
    // 35 bytes still take one whole block of 4096, which is 8 units of 512.
    EXPECT_EQ(level.st_blocks, 8);
    EXPECT_EQ(read_file(dir / "errors.txt").find("max threads"), std::string::npos) << read_file(dir / "errors.txt");
    EXPECT_EQ(std::system(("fusermount3 -u '" + (dir / "mnt").string() + "'").c_str()), 0);
    // The exit status can be had only after the unmount, which is what ends the program.
    EXPECT_EQ(wait_for_exit_status(process, 10), 0);
}

// A mount point that is no folder is refused before FUSE sees it: nothing
// is mounted over the file, which stays as it was.
TEST(Trnmount, RefusesAMountPointThatIsNotAFolder)
{
    scratch_dir dir;
    const std::string bytes = package_bytes({1, "", "", {{"a", "", "", "x"}}});
    write_file(dir / "p.trn", bytes);
    write_file(dir / "file", "a file");
    struct refusal {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<refusal> cases = {
        {{"p.trn", "p.trn"}, 2, "trnmount: p.trn: the mount point is not a folder\n"},
        {{"-f", "p.trn", "file"}, 2, "trnmount: file: the mount point is not a folder\n"},
        {{"p.trn", "missing"}, 2, "trnmount: missing: cannot be a mount point: No such file or directory\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.args.back());
        run_limits limits;
        // A program that mounted instead of refusing could keep running, so the time is bounded.
        limits.time_limit_seconds = 10;
        program_result result = run_program(trnmount_program(), c.args, dir.path(), limits, true);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.errors, c.message);
        EXPECT_FALSE(mounted_at(dir / c.args.back()));
        EXPECT_EQ(read_file(dir / "p.trn"), bytes);
        EXPECT_EQ(read_file(dir / "file"), "a file");
    }
}

} // namespace
