// The entries NAMEs select, in every verb that takes them: an entry's
// name, a folder of the package, a pattern; never a guess between two
// spellings DOS would match alike. And the habits users bring from tar
// and unzip: extract with the entry where the folder goes, -C, list
// --names, sums of other digests.
#include "support/package_bytes.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

program_result untrunker(const scratch_dir& dir, const std::vector<std::string>& args, const std::string* input = nullptr)
{
    run_limits limits;
    limits.standard_input = input;
    return run_companion(untrunker_program(), args, dir.path(), limits);
}

const package_bytes_spec tree_package = {7, "", "",
                                         {{"DOCS\\A.TXT", "", "", "alpha"},
                                          {"DOCS\\SUB\\B.TXT", "", "", "beta"},
                                          {"docs/c.txt", "", "", "gamma"},
                                          {"README.TXT", "", "", "read me"},
                                          {"GAME\\DATA.BIN", "", "", "data"},
                                          {"EMPTY", "", "", ""}}};

struct selection_case {
    std::vector<std::string> names;
    std::string listed;  // list --names
    int status;
    std::string error;   // the first line on standard error, or ""
};

TEST(UntrunkerSelection, NamesFoldersAndPatterns)
{
    scratch_dir dir;
    const std::string bytes = package_bytes(tree_package);
    write_file(dir / "p.trn", bytes);
    const std::string all = "DOCS\\A.TXT\nDOCS\\SUB\\B.TXT\ndocs/c.txt\nREADME.TXT\nGAME\\DATA.BIN\nEMPTY\n";
    const std::vector<selection_case> cases = {
        {{}, all, 0, ""},
        {{"README.TXT"}, "README.TXT\n", 0, ""},
        {{"readme.txt"}, "README.TXT\n", 0, ""},
        {{"DOCS/A.TXT"}, "DOCS\\A.TXT\n", 0, ""},
        {{"DOCS"}, "DOCS\\A.TXT\nDOCS\\SUB\\B.TXT\n", 0, ""},
        {{"DOCS/SUB/"}, "DOCS\\SUB\\B.TXT\n", 0, ""},
        {{"docs"}, "docs/c.txt\n", 0, ""},
        {{"game"}, "GAME\\DATA.BIN\n", 0, ""},
        {{"Docs"}, "", 1, "untrunker: p.trn: Docs: matches more than one entry as DOS would; give its exact name"},
        {{"*.TXT"}, "README.TXT\n", 0, ""},
        {{"docs/*"}, "DOCS\\A.TXT\nDOCS\\SUB\\B.TXT\ndocs/c.txt\n", 0, ""},
        {{"docs/?.txt"}, "DOCS\\A.TXT\ndocs/c.txt\n", 0, ""},
        {{"*/sub"}, "DOCS\\SUB\\B.TXT\n", 0, ""},
        {{"*"}, all, 0, ""},
        {{"EMPTY", "GAME"}, "GAME\\DATA.BIN\nEMPTY\n", 0, ""},
        {{"nothing*"}, "", 1, "untrunker: p.trn: nothing*: no entry matches this pattern"},
        {{"DOC"}, "", 1, "untrunker: p.trn: DOC: no entry or folder of this name"},
    };
    for (const selection_case& c : cases) {
        std::string title;
        for (const std::string& name : c.names)
            title += name + " ";
        SCOPED_TRACE(title);
        std::vector<std::string> args = {"list", "--names", "p.trn"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        program_result listed = untrunker(dir, args);
        EXPECT_EQ(listed.output, c.listed);
        EXPECT_EQ(listed.status, c.status);
        EXPECT_EQ(listed.errors.substr(0, listed.errors.find('\n')), c.error);
        if (c.names.empty())
            continue;
        // A stream is read once: a NAME selects its DOS matches and what
        // lies below a folder DOS matches, whatever else the package holds.
        args[2] = "-";
        program_result streamed = untrunker(dir, args, &bytes);
        if (c.status == 0 && c.names[0] != "DOCS" && c.names[0] != "docs") {
            EXPECT_EQ(streamed.output, c.listed) << "from a stream";
        }
    }
}

TEST(UntrunkerSelection, EveryVerbSelectsAlike)
{
    scratch_dir dir;
    write_file(dir / "p.trn", package_bytes(tree_package));
    program_result cat = untrunker(dir, {"cat", "p.trn", "docs/*", "readme.txt"});
    EXPECT_EQ(cat.output, "alphabetagammaread me");
    EXPECT_EQ(cat.status, 0);
    program_result sums = untrunker(dir, {"sums", "p.trn", "DOCS"});
    EXPECT_EQ(sums.output, "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8  DOCS/A.TXT\n"
                           "f44e64e75f3948e9f73f8dfa94721c4ce8cbb4f265c4790c702b2d41cfbf2753  DOCS/SUB/B.TXT\n");
    EXPECT_EQ(untrunker(dir, {"extract", "p.trn", "out", "docs/sub"}).status, 0);
    EXPECT_EQ(read_file(dir / "out" / "DOCS" / "SUB" / "B.TXT"), "beta");
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "DOCS" / "A.TXT"));
}

TEST(UntrunkerSelection, SumsOfEachAlgorithm)
{
    scratch_dir dir;
    write_file(dir / "p.trn", package_bytes(tree_package));
    struct algorithm_case {
        const char* algorithm;
        std::string output;
    };
    const std::vector<algorithm_case> cases = {
        {"crc32", "DOCS/A.TXT D0E0396A\nDOCS/SUB/B.TXT 8F910463\n"},
        {"md5", "2c1743a391305fbf367df8e4f069f9f9  DOCS/A.TXT\n987bcab01b929eb2c07877b224215c92  DOCS/SUB/B.TXT\n"},
        {"sha1", "be76331b95dfc399cd776d2fc68021e0db03cc4f  DOCS/A.TXT\n"
                 "a295e0bdde1938d1fbfd343e5a3e569e868e1465  DOCS/SUB/B.TXT\n"},
        {"sha256", "8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8  DOCS/A.TXT\n"
                   "f44e64e75f3948e9f73f8dfa94721c4ce8cbb4f265c4790c702b2d41cfbf2753  DOCS/SUB/B.TXT\n"},
    };
    for (const algorithm_case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        program_result sums = untrunker(dir, {"sums", "--algorithm", c.algorithm, "p.trn", "DOCS"});
        EXPECT_EQ(sums.output, c.output);
        EXPECT_EQ(sums.status, 0);
    }
}

// The tar and unzip habit: the entry named where the folder goes. Refused
// with the command that does it; nothing is made.
TEST(UntrunkerSelection, AnEntryWhereTheFolderGoesIsRefused)
{
    scratch_dir dir;
    write_file(dir / "p.trn", package_bytes(tree_package));
    for (const char* name : {"README.TXT", "docs\\a.txt"}) {
        SCOPED_TRACE(name);
        program_result result = untrunker(dir, {"extract", "p.trn", name});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.errors, std::string("untrunker: p.trn: ") + name +
                                     " is an entry of the package, not a folder; to extract it, give the folder "
                                     "first: untrunker extract p.trn . " + name + " (or -C FOLDER " + name + ")\n");
        EXPECT_FALSE(std::filesystem::exists(dir / name));
    }
    // A folder of that name that exists is taken as the folder.
    std::filesystem::create_directories(dir / "README.TXT");
    EXPECT_EQ(untrunker(dir, {"extract", "p.trn", "README.TXT", "GAME"}).status, 0);
    EXPECT_EQ(read_file(dir / "README.TXT" / "GAME" / "DATA.BIN"), "data");
    // -C names the folder; every operand after the package is a NAME.
    program_result with_c = untrunker(dir, {"extract", "-C", "into", "p.trn", "README.TXT", "GAME"});
    EXPECT_EQ(with_c.status, 0) << with_c.errors;
    EXPECT_EQ(read_file(dir / "into" / "README.TXT"), "read me");
    EXPECT_EQ(read_file(dir / "into" / "GAME" / "DATA.BIN"), "data");
}

} // namespace
