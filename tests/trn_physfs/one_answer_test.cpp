// The four readers of packages give one answer to one name: untrunker cat,
// libtrn's trn_find, the PhysicsFS archiver and the mount, on a package
// whose names differ only in case, in "\" against "/", share a path, or
// make no file. A name that DOS would match to two paths is refused by all.
// The mount looks names up exactly, as the kernel asks; the archiver and
// the others also as DOS would.
#include "support/package_bytes.h"
#include "support/package_mount.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <physfs.h>
#include <trn.h>
#include <trn_physfs.h>

#include <string>
#include <vector>

namespace {

const package_bytes_spec names_package = {8, "", "",
                                          {{"DATA\\A.TXT", "", "", "upper, backslash"},
                                           {"data/a.txt", "", "", "lower, slash"},
                                           {"Only\\One.Txt", "", "", "only one"},
                                           {"../outside", "", "", "makes no file"},
                                           {"SHARED/X.BIN", "", "", "shared, first"},
                                           {"SHARED\\X.BIN", "", "", "shared, second"}}};

constexpr const char* none = nullptr;  // not found, or refused as ambiguous

struct name_case {
    const char* name;
    const char* data;        // what untrunker, trn_find and the archiver give
    const char* mount_data;  // what the mount gives: exact names only
};

const std::vector<name_case> name_cases = {
    // Exact names, and the same paths with "/" for "\".
    {"data/a.txt", "lower, slash", "lower, slash"},
    {"DATA/A.TXT", "upper, backslash", "upper, backslash"},
    {"Only/One.Txt", "only one", "only one"},
    {"SHARED/X.BIN", "shared, first", "shared, first"},
    // As DOS would match them: never a guess between two paths.
    {"Data/A.txt", none, none},
    {"DATA/a.txt", none, none},
    {"only/one.txt", "only one", none},
    {"ONLY/ONE.TXT", "only one", none},
    {"shared/x.bin", "shared, first", none},
    {"missing.txt", none, none},
};

std::string read_with_physfs(const char* name, bool& found)
{
    PHYSFS_File* file = PHYSFS_openRead(name);
    found = file != nullptr;
    if (file == nullptr)
        return "";
    std::string data(static_cast<std::size_t>(PHYSFS_fileLength(file)), '\0');
    PHYSFS_sint64 got = PHYSFS_readBytes(file, &data[0], data.size());
    PHYSFS_close(file);
    return got == static_cast<PHYSFS_sint64>(data.size()) ? data : "(short read)";
}

std::string read_with_libtrn(trn_package* package, const char* name, bool& found)
{
    uint32_t index = 0;
    found = trn_find(package, name, &index) == TRN_OK;
    if (!found)
        return "";
    trn_entry entry;
    trn_entry_at(package, index, &entry);
    std::string data(static_cast<std::size_t>(entry.data_size), '\0');
    size_t done = 0;
    trn_read(package, index, 0, &data[0], data.size(), &done);
    return data.substr(0, done);
}

void expect_answer(const char* reader, bool found, const std::string& data, const char* expected)
{
    SCOPED_TRACE(reader);
    EXPECT_EQ(found, expected != none);
    if (found && expected != none) {
        EXPECT_EQ(data, expected);
    }
}

TEST(OneAnswer, EveryReaderFindsTheSameEntry)
{
    scratch_dir dir;
    write_file(dir / "names.trn", package_bytes(names_package));
    trn_package* package = nullptr;
    ASSERT_EQ(trn_open((dir / "names.trn").string().c_str(), &package), TRN_OK);
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_NE(trn_physfs_register(), 0);
    ASSERT_NE(PHYSFS_mount((dir / "names.trn").string().c_str(), "/", 1), 0);
    package_mount mount(dir.path(), "names.trn", dir / "mnt");
    ASSERT_EQ(mount.failure, "");
    for (const name_case& c : name_cases) {
        SCOPED_TRACE(c.name);
        program_result cat = run_companion(untrunker_program(), {"cat", "names.trn", c.name}, dir.path());
        expect_answer("untrunker cat", cat.status == 0, cat.output, c.data);
        bool found = false;
        std::string data = read_with_libtrn(package, c.name, found);
        expect_answer("trn_find", found, data, c.data);
        data = read_with_physfs(c.name, found);
        expect_answer("the archiver", found, data, c.data);
        if (mount.skip_reason.empty()) {
            std::filesystem::path path = dir / "mnt" / c.name;
            found = std::filesystem::is_regular_file(path);
            expect_answer("the mount", found, found ? read_file(path) : "", c.mount_data);
        }
    }
    PHYSFS_deinit();
    trn_close(package);
    if (!mount.skip_reason.empty())
        GTEST_SKIP() << "the mount was not asked: " << mount.skip_reason;
}

// A name that makes no file is an entry still: the readers of entries find
// it by its name, and the folder view leaves it out, as extract does.
TEST(OneAnswer, ANameThatMakesNoFileIsLeftOutOfTheFolderView)
{
    scratch_dir dir;
    write_file(dir / "names.trn", package_bytes(names_package));
    program_result cat = run_companion(untrunker_program(), {"cat", "names.trn", "../outside"}, dir.path());
    EXPECT_EQ(cat.output, "makes no file");
    trn_package* package = nullptr;
    ASSERT_EQ(trn_open((dir / "names.trn").string().c_str(), &package), TRN_OK);
    uint32_t entry = 0;
    EXPECT_EQ(trn_left_out_at(package, 0, &entry), TRN_OK);
    EXPECT_EQ(entry, 3u);
    EXPECT_EQ(trn_left_out_at(package, 1, &entry), TRN_ERROR_RANGE);
    uint32_t node = 0;
    EXPECT_EQ(trn_node_find(package, "outside", 1, &node), TRN_ERROR_NOT_FOUND);
    // The root holds DATA, data, Only and SHARED, in the order of the entries.
    trn_node root;
    root.struct_size = sizeof root;
    ASSERT_EQ(trn_node_at(package, TRN_ROOT_NODE, &root), TRN_OK);
    std::vector<std::string> children;
    for (uint32_t k = 0; k < root.child_count; ++k) {
        trn_node child;
        child.struct_size = sizeof child;
        ASSERT_EQ(trn_node_child(package, TRN_ROOT_NODE, k, &child), TRN_OK);
        children.emplace_back(child.name, child.name_size);
    }
    EXPECT_EQ(children, (std::vector<std::string>{"DATA", "data", "Only", "SHARED"}));
    trn_close(package);
}

} // namespace
