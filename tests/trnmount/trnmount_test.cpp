// trnmount: a package mounted through FUSE reads as the tree that
// untrunker extract writes, and unmounts with fusermount3 -u.
#include "support/package_bytes.h"
#include "support/package_mount.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Trnmount, MountedTreeIsTheExtractedTree)
{
    scratch_dir dir;
    package_bytes_spec spec{7, "Game", "v1",
                            {{"DATA\\LEVEL1.MAP", "", "", pattern_bytes(100000, 1)},
                             {"DATA/SUB/DEEP.BIN", "", "", pattern_bytes(8185, 2)},
                             {"readme.txt", "", "", "read me"},
                             {"../outside", "", "", "left out"},
                             {"empty", "", "", ""},
                             {"empty", "", "", "data replaces an empty entry's file"},
                             {"readme.txt", "", "", "the first is kept"}}};
    write_file(dir / "p.trn", package_bytes(spec));
    package_mount mount(dir.path(), "p.trn", dir / "mnt");
    if (!mount.skip_reason.empty())
        GTEST_SKIP() << mount.skip_reason;
    ASSERT_EQ(mount.failure, "");
    EXPECT_EQ(read_file(dir / "mnt" / "DATA" / "LEVEL1.MAP"), spec.entries[0].data);
    EXPECT_EQ(run_companion(untrunker_program(), {"extract", "p.trn", "out"}, dir.path()).status, 1);
    std::string diff = "diff -r '" + (dir / "mnt").string() + "' '" + (dir / "out").string() + "'";
    EXPECT_EQ(std::system(diff.c_str()), 0);
    EXPECT_EQ(read_file(dir / "mnt" / "empty"), "data replaces an empty entry's file");
    EXPECT_NE(mount.errors().find("1 entry left out"), std::string::npos);
    // Files take the blocks of their size, so du and tar -S see data.
    struct stat level;
    ASSERT_EQ(stat((dir / "mnt" / "DATA" / "LEVEL1.MAP").c_str(), &level), 0);
    EXPECT_EQ(level.st_blocks, 200);  // 100000 bytes: 25 blocks of 4096
    EXPECT_EQ(level.st_blksize, 4096);
    ASSERT_EQ(stat((dir / "mnt" / "empty").c_str(), &level), 0);
    EXPECT_EQ(level.st_blocks, 8);
    EXPECT_EQ(mount.errors().find("max threads"), std::string::npos) << mount.errors();
    EXPECT_EQ(mount.unmount(), 0);
}

// A folder longer than one listing reply is listed in pieces, each going
// on where the last stopped: every name once, in the package's order, each
// with its size, and none listed twice at a piece's edge.
TEST(Trnmount, ALongFolderListsEveryNameOnceWithItsSize)
{
    scratch_dir dir;
    package_bytes_spec spec{1500, "Game", "v1", {}};
    for (int k = 0; k < 1500; ++k)
        spec.entries.push_back({"LONG\\FILE" + std::to_string(10000 + k) + ".DAT", "", "", std::string(k % 7, 'x')});
    write_file(dir / "p.trn", package_bytes(spec));
    package_mount mount(dir.path(), "p.trn", dir / "mnt");
    if (!mount.skip_reason.empty())
        GTEST_SKIP() << mount.skip_reason;
    ASSERT_EQ(mount.failure, "");
    std::string listing = dir.path().string() + "/listing";
    std::string list = "cd '" + (dir / "mnt" / "LONG").string() + "' && ls -f -l --time-style=+ . > '" + listing + "'";
    ASSERT_EQ(std::system(list.c_str()), 0);
    std::string text = read_file(listing);
    std::size_t names = 0;
    for (int k = 0; k < 1500; ++k) {
        std::string line = std::to_string(k % 7) + "  FILE" + std::to_string(10000 + k) + ".DAT\n";
        std::size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << line;
        names += at != std::string::npos;
    }
    EXPECT_EQ(names, 1500u);
    EXPECT_EQ(mount.unmount(), 0);
}

// Reading one small file hands the kernel the files after it in its
// folder, too. Whatever order the files are read in, each holds its own
// bytes: sizes at the page and at that bound's edges, among a subfolder,
// empty files and a large file; and a name that is not there stays
// not there.
TEST(Trnmount, SmallFilesReadInAnyOrderHoldTheirOwnBytes)
{
    const std::size_t sizes[] = {1, 4095, 4096, 4097, 8184, 8185, 65535, 65536, 65537, 0, 300000, 12};
    scratch_dir dir;
    package_bytes_spec spec{0, "Game", "v1", {}};
    std::vector<std::string> names;
    for (int round = 0; round < 4; ++round) {
        for (std::size_t size : sizes) {
            std::string name = "F" + std::to_string(names.size());
            spec.entries.push_back({"DATA\\" + name, "", "", pattern_bytes(size, static_cast<unsigned>(names.size()))});
            names.push_back(name);
        }
        spec.entries.push_back({"DATA\\SUB" + std::to_string(round) + "\\INNER", "", "", pattern_bytes(10, static_cast<unsigned>(round))});
    }
    spec.declared = static_cast<std::uint32_t>(spec.entries.size());
    write_file(dir / "p.trn", package_bytes(spec));
    std::vector<std::size_t> forward(names.size()), backward, every_third;
    for (std::size_t k = 0; k < names.size(); ++k)
        forward[k] = k;
    backward.assign(forward.rbegin(), forward.rend());
    for (std::size_t start : {2u, 1u, 0u})
        for (std::size_t k = start; k < names.size(); k += 3)
            every_third.push_back(k);
    for (const auto& order : {forward, backward, every_third}) {
        package_mount mount(dir.path(), "p.trn", dir / "mnt");
        if (!mount.skip_reason.empty())
            GTEST_SKIP() << mount.skip_reason;
        ASSERT_EQ(mount.failure, "");
        // Listed first, as find and cp -r do: the kernel then knows the
        // files before they are read, and can take their pages.
        std::size_t listed = 0;
        for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(dir / "mnt" / "DATA"))
            ++listed;
        EXPECT_EQ(listed, names.size() + 4);
        for (std::size_t k : order) {
            std::size_t entry = k + k / std::size(sizes);  // past one SUB entry a round
            EXPECT_EQ(read_file(dir / "mnt" / "DATA" / names[k]), spec.entries[entry].data) << names[k];
        }
        struct stat status;
        EXPECT_NE(stat((dir / "mnt" / "DATA" / "F9999").c_str(), &status), 0);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(read_file(dir / "mnt" / "DATA" / "SUB3" / "INNER"), pattern_bytes(10, 3));
        EXPECT_EQ(mount.unmount(), 0);
    }
}

// A program that reads a folder's files in order while the pages of the
// files after each one are handed to the kernel: it may overtake the hand
// over and ask for a page that a store is about to fill. On one thread
// (-s) and on a loop of two, every file still reads whole, in time (a
// store that waits for a READ no thread is left to answer hangs the mount).
TEST(Trnmount, ReadingOvertakesTheFilesHandedAhead)
{
    scratch_dir dir;
    package_bytes_spec spec{0, "Game", "v1", {}};
    // Small and larger files by turns in three folders, as a documentation
    // tree has them: a larger one is read in several READs, while the
    // store after the file before it may reach it.
    std::vector<std::string> paths;
    for (int k = 0; k < 150; ++k) {
        std::size_t size = k % 2 == 0 ? 1 + static_cast<std::size_t>(k * 37) % 4000
                                      : 4000 + static_cast<std::size_t>(k * 7919) % 296000;
        paths.push_back("D" + std::to_string(k / 50) + "/F" + std::to_string(100 + k));
        spec.entries.push_back({paths.back(), "", "", pattern_bytes(size, static_cast<unsigned>(k))});
    }
    spec.declared = static_cast<std::uint32_t>(spec.entries.size());
    write_file(dir / "p.trn", package_bytes(spec));
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-s"},
                                                    std::vector<std::string>{"-o", "max_threads=2"}}) {
        SCOPED_TRACE(options.front());
        package_mount mount(dir.path(), "p.trn", dir / "mnt", options);
        if (!mount.skip_reason.empty())
            GTEST_SKIP() << mount.skip_reason;
        ASSERT_EQ(mount.failure, "");
        std::string copy = "cd '" + dir.path().string() + "' && rm -rf copy && timeout 60 cp -r mnt copy";
        if (std::system(copy.c_str()) != 0) {
            mount.abort_connection();
            FAIL() << "the copy did not end: the mount hung";
        }
        for (std::size_t k = 0; k < paths.size(); ++k)
            EXPECT_TRUE(read_file(dir / "copy" / paths[k]) == spec.entries[k].data) << paths[k];
        EXPECT_EQ(mount.unmount(), 0);
    }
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
