// The commit of a change of several files refuses a file that another
// program changed since its new content was made from it (a package that
// trunker --update replaced, a target dospatch wrote), and renames nothing.
#include "folder_change.h"
#include "kit_paths.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(FolderChange, AFileChangedSinceItWasReadRefusesTheWholeChange)
{
    struct row {
        const char* name;
        bool change_second;  // another program writes B after it was read
        bool committed;
    };
    const row rows[] = {{"nothing changed meanwhile", false, true}, {"one file changed meanwhile", true, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir dir;
        folder_change change;
        for (const char* name : {"A", "B"}) {
            std::string path = (dir / name).string();
            write_file(path, std::string("old ") + name);
            write_file(path + KIT_NEW_SUFFIX, std::string("new ") + name);
            changed_file file;
            file.path = path;
            file.label = name;
            file.fresh = path + KIT_NEW_SUFFIX;
            file.existed = true;
            file.stamp = stamp_of_path(path);
            change.files.push_back(file);
        }
        if (r.change_second)
            write_file(dir / "B", "theirs, longer");
        std::string error;
        EXPECT_EQ(commit_folder_change(change, error), r.committed) << error;
        EXPECT_EQ(change.changed_meanwhile, !r.committed);
        if (r.committed) {
            EXPECT_EQ(read_file(dir / "A"), "new A");
            EXPECT_EQ(read_file(dir / "B"), "new B");
            continue;
        }
        EXPECT_EQ(error, "B: changed while this run made its new content (another program wrote it); run again to "
                         "change it as it is now");
        EXPECT_EQ(read_file(dir / "A"), "old A");
        EXPECT_EQ(read_file(dir / "B"), "theirs, longer");
        for (const char* left : {"A.trnkit-new", "B.trnkit-new", "A.trnkit-old", "B.trnkit-old"})
            EXPECT_FALSE(std::filesystem::exists(dir / left)) << left;
    }
}

} // namespace
