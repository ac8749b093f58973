// The hidden folder a new output folder is built in: a name taken by
// anything is passed over for another, and only the folders of extracts
// that no longer run are called left over.
#include "output_staging.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The id of a process that has ended.
int ended_process()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<int>(child);
}

TEST(OutputStaging, ANameInTheWayIsPassedOver)
{
    scratch_dir dir;
    const std::string own = ".out.untrunker-" + std::to_string(getpid());
    // What another user could lay down where the name was once foreseeable.
    write_file(dir / own, "in the way");
    std::filesystem::create_directory(dir / (own + "-1"));
    output_tree tree;
    ASSERT_TRUE(place_output_tree((dir / "out").string(), tree)) << std::strerror(errno);
    EXPECT_TRUE(tree.staging);
    EXPECT_EQ(tree.final_path, (dir / "out").string());
    EXPECT_TRUE(std::filesystem::is_directory(tree.root_path));
    EXPECT_TRUE(std::filesystem::is_empty(tree.root_path)) << "an existing folder was taken";
    EXPECT_EQ(read_file(dir / own), "in the way");
}

TEST(OutputStaging, OnlyTheFoldersOfEndedRunsAreLeftOver)
{
    scratch_dir dir;
    const std::string ended = std::to_string(ended_process());
    const std::string running = std::to_string(getpid());
    struct left_case {
        std::string name;
        bool folder;
        bool left_over;
    };
    const left_case cases[] = {
        {".out.untrunker-" + ended + "-0a1b2c3d", true, true},
        {".out.untrunker-" + ended, true, true},  // as earlier versions named it
        {".out.untrunker-" + running + "-0a1b2c3d", true, false},
        {".out.untrunker-" + ended + "-ffffffff", false, false},  // a file, no staging folder
        {".other.untrunker-" + ended + "-0a1b2c3d", true, false},
    };
    for (const left_case& c : cases) {
        if (c.folder)
            std::filesystem::create_directory(dir / c.name);
        else
            write_file(dir / c.name, "x");
    }
    std::vector<std::string> found = stopped_stagings_of((dir / "out").string());
    for (const left_case& c : cases) {
        bool listed = std::find(found.begin(), found.end(), (dir / c.name).string()) != found.end();
        EXPECT_EQ(listed, c.left_over) << c.name;
    }
    EXPECT_EQ(found.size(), 2u);
}

} // namespace
