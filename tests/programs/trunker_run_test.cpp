// Whole-program tests of trunker: each runs the built binary in a scratch
// directory and compares standard output, exit status and package bytes.
#include "support/checked_package.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every run prints this before anything else, usage and error runs included, so an expected output
// is this text followed by what the case adds. An empty remainder means that trunker had nothing
// to say.
const std::string banner = "\nTrunker 1.0 -=- TRN package builder\n\n";
// Goes with status 3, whether the script has too few entry lines or too many. Lines beyond the
// declared count are not added: with 1 declared and A and B listed, only A is announced before
// this text.
const std::string mismatch = "Number of files specified in script is not correct.\n";
// Begins with a blank because it goes on from "Adding NAME..." on the same line; an input file
// that is found gets a bare newline there. It does not make the run fail: the entry is stored
// empty and the status can still be 0.
const std::string not_found = " not found - creating empty file.\n";

// An entry as it is read back from the package, in the order of the fields on a script line. The
// name is what is left after one leading asterisk is taken off, and data is empty for a starred
// entry, a missing file and an empty file alike.
struct expected_entry {
    std::string name;
    std::string text2;
    std::string text3;
    std::string data;
};

// An input file to lay out before the run; a name ending in "/" is a directory.
using input_files = std::vector<std::pair<std::string, std::string>>;

// Creates the inputs in the order given, so a row lists a folder before the files in it. The
// content paired with a folder name is ignored.
void lay_out(const scratch_dir& dir, const input_files& inputs)
{
    for (const auto& [name, content] : inputs) {
        // The test for an empty name has to come first, as back() on an empty string is undefined.
        if (!name.empty() && name.back() == '/')
            std::filesystem::create_directories(dir / name);
        else
            write_file(dir / name, content);
    }
}

// Writes the script into dir and starts trunker there, so the names in a script are relative to
// dir. A second call on the same dir replaces script.txt and leaves the other files, which lets
// one test run several scripts. The tests that compare result.errors pass true for expect_errors.
program_result run_script(const scratch_dir& dir, const std::string& script, bool expect_errors = false)
{
    write_file(dir / "script.txt", script);
    return run_program(trunker_program(), {"script.txt"}, dir.path(), {}, expect_errors);
}

// Compares entries by position, so a package with the right entries in another order fails.
void expect_entries(const read_package& package, const std::vector<expected_entry>& expected)
{
    // The sizes must agree before the loop indexes both lists. ASSERT leaves only this helper, not
    // the test that called it, so a caller goes on with its own checks after a failure here.
    ASSERT_EQ(package.entries.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE("entry " + std::to_string(k));
        EXPECT_EQ(package.entries[k].name, expected[k].name);
        EXPECT_EQ(package.entries[k].text2, expected[k].text2);
        EXPECT_EQ(package.entries[k].text3, expected[k].text3);
        EXPECT_EQ(package.entries[k].data, expected[k].data);
    }
}

// One script and all that is to be seen after its run: output, status and the fields of the
// package. The members are filled by position in the table, so a new one belongs at the end with a
// default value, or every row must change.
struct build_case {
    const char* title;
    std::string script;
    input_files inputs;
    std::string output;  // after the banner
    int status;
    // The count as the package stores it, which is not always the number in the script: -1 is
    // stored as 65535.
    std::uint32_t declared;
    std::string text1;
    std::string text2;
    std::vector<expected_entry> entries;
    // The name under which the package is looked for. A row gives its own only when the script's
    // first line is something other than out.trn.
    std::string package_name = "out.trn";
};

const std::string ten_bytes = "0123456789";

// The rows fall into groups: the declared count against the entry lines, names and asterisks,
// fields and blanks, comments, line ends, the end byte 0x1A, long lines, NUL bytes and the
// byte-order mark. Each row also pins down the status, so a change in how one line is parsed shows
// up in more than one place.
std::vector<build_case> build_cases()
{
    // A piece of a line holds at most 511 characters. A line of 600 becomes 511 and 89, which fill
    // both header texts. A line of exactly 511 leaves its line end as a piece of its own, which is
    // blank and skipped, so H2 is still header text 2. With 510 characters and CR LF the pair fits
    // as the 511th character and nothing is left over. Scripts that hold a NUL are built with an
    // explicit length, as a plain literal would end at the NUL.
    return {
        {"one file and one starred entry", "out.trn\n2\nH1\nH2\nA\n*B\n", {{"A", ten_bytes}},
         "Adding A...\nAdding *B..." + not_found, 0, 2, "H1", "H2",
         {{"A", "", "", ten_bytes}, {"B", "", "", ""}}},
        {"fewer entry lines than declared", "out.trn\n3\nH1\nH2\nA\nB\n", {{"A", "a"}, {"B", "b"}},
         "Adding A...\nAdding B...\n" + mismatch, 3, 3, "H1", "H2",
         {{"A", "", "", "a"}, {"B", "", "", "b"}}},
        {"more entry lines than declared", "out.trn\n1\nH1\nH2\nA\nB\n", {{"A", "a"}, {"B", "b"}},
         "Adding A...\n" + mismatch, 3, 1, "H1", "H2", {{"A", "", "", "a"}}},
        {"declared zero with an entry line", "out.trn\n0\nH1\nH2\nA\n", {{"A", "a"}}, mismatch, 3, 0,
         "H1", "H2", {}},
        {"declared zero and no entry", "out.trn\n0\nH1\nH2\n", {}, "", 0, 0, "H1", "H2", {}},
        {"a lone asterisk stores an empty name", "out.trn\n1\nH1\nH2\n*\n", {},
         "Adding *..." + not_found, 0, 1, "H1", "H2", {{"", "", "", ""}}},
        {"one asterisk is removed, not two", "out.trn\n1\nH1\nH2\n**B\n", {},
         "Adding **B..." + not_found, 0, 1, "H1", "H2", {{"*B", "", "", ""}}},
        {"missing input file with both texts", "out.trn\n1\nH1\nH2\nnothere x y\n", {},
         "Adding nothere..." + not_found, 0, 1, "H1", "H2", {{"nothere", "x", "y", ""}}},
        {"a directory is a file that cannot be opened", "out.trn\n1\nH1\nH2\nsub\n", {{"sub/", ""}},
         "Adding sub..." + not_found, 0, 1, "H1", "H2", {{"sub", "", "", ""}}},
        {"existing empty file has no message", "out.trn\n1\nH1\nH2\nE\n", {{"E", ""}},
         "Adding E...\n", 0, 1, "H1", "H2", {{"E", "", "", ""}}},
        {"two blanks between fields, third text missing", "out.trn\n1\nH1\nH2\nA.EXE  X\n",
         {{"A.EXE", "a"}}, "Adding A.EXE...\n", 0, 1, "H1", "H2", {{"A.EXE", "X", "", "a"}}},
        {"fields after the third are ignored", "out.trn\n1\nH1\nH2\nA\t X \t\tY  more words\n",
         {{"A", "a"}}, "Adding A...\n", 0, 1, "H1", "H2", {{"A", "X", "Y", "a"}}},
        {"a directory part stays in the stored name", "out.trn\n1\nH1\nH2\nsub/A\n",
         {{"sub/", ""}, {"sub/A", "a"}}, "Adding sub/A...\n", 0, 1, "H1", "H2",
         {{"sub/A", "", "", "a"}}},
        {"comments and blank lines anywhere",
         "\n# head\nout.trn\n   # note\n1\n\t \nH1 # not a comment\n#\nH2\n\n  #x\nA\n# tail\n",
         {{"A", "a"}}, "Adding A...\n", 0, 1, "H1 # not a comment", "H2", {{"A", "", "", "a"}}},
        {"blanks trimmed at both ends, kept inside", "out.trn\n1\n \t H 1 \t \nH2\t\n  A \n",
         {{"A", "a"}}, "Adding A...\n", 0, 1, "H 1", "H2", {{"A", "", "", "a"}}},
        {"a comment sign after the name is part of the name", "OUT.PKG # note\n0\nH1\nH2\n", {}, "",
         0, 0, "H1", "H2", {}, "OUT.PKG # note"},
        {"DOS line ends", "out.trn\r\n1\r\nH1\r\nH2\r\nA x y\r\n", {{"A", "a"}}, "Adding A...\n", 0, 1,
         "H1", "H2", {{"A", "x", "y", "a"}}},
        {"a lone CR is an ordinary character", "out.trn\n0\nH1 \r\rX\r\nH2\r\r\n", {}, "", 0, 0,
         "H1 \r\rX", "H2\r", {}},
        {"0x1A ends the script", "out.trn\n1\nH1\nH2\nA\n\x1a*B\n", {{"A", "a"}}, "Adding A...\n", 0,
         1, "H1", "H2", {{"A", "", "", "a"}}},
        {"0x1A inside a line ends it there", "out.trn\n1\nH1\nH2\nA x\x1ay\n", {{"A", "a"}},
         "Adding A...\n", 0, 1, "H1", "H2", {{"A", "x", "", "a"}}},
        {"last line without a line end", "out.trn\n1\nH1\nH2\nA", {{"A", "a"}}, "Adding A...\n", 0, 1,
         "H1", "H2", {{"A", "", "", "a"}}},
        {"a long line comes in pieces of 511", "out.trn\n0\n" + std::string(600, 'x') + "\n", {}, "",
         0, 0, std::string(511, 'x'), std::string(89, 'x'), {}},
        {"a line of exactly 511 leaves an empty piece", "out.trn\n0\n" + std::string(511, 'x') +
         "\nH2\n", {}, "", 0, 0, std::string(511, 'x'), "H2", {}},
        {"CR LF counts as one character of a piece", "out.trn\n0\n" + std::string(510, 'x') +
         "\r\nH2\r\n", {}, "", 0, 0, std::string(510, 'x'), "H2", {}},
        {"a NUL byte ends the line's text", std::string("out.trn\n1\nH\0ello\nH2\nA\0 junk\n", 27),
         {{"A", "a"}}, "Adding A...\n", 0, 1, "H", "H2", {{"A", "", "", "a"}}},
        {"a line that begins with NUL is blank", std::string("out.trn\n0\n\0abc\nH1\nH2\n", 22), {},
         "", 0, 0, "H1", "H2", {}},
        {"declared count with trailing words", "out.trn\n2 entries\nH1\nH2\nA\nB\n",
         {{"A", "a"}, {"B", "b"}}, "Adding A...\nAdding B...\n", 0, 2, "H1", "H2",
         {{"A", "", "", "a"}, {"B", "", "", "b"}}},
        {"declared count -1 reserves 65535 slots", "out.trn\n-1\nH1\nH2\n", {}, mismatch, 3, 65535,
         "H1", "H2", {}},
        {"a UTF-8 byte-order mark is no part of the package name", "\xEF\xBB\xBFout.trn\n0\nH1\nH2\n",
         {}, "", 0, 0, "H1", "H2", {}},
        {"the mark is skipped only at the very start", "out.trn\n0\n\xEF\xBB\xBFH1\nH2\n", {}, "", 0, 0,
         "\xEF\xBB\xBFH1", "H2", {}},
    };
}

// Each row gets a scratch directory of its own, so a package left by one row cannot satisfy the
// next.
TEST(TrunkerBuild, TableOfScripts)
{
    for (const build_case& c : build_cases()) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        lay_out(dir, c.inputs);
        program_result result = run_script(dir, c.script);
        EXPECT_EQ(result.output, banner + c.output);
        EXPECT_EQ(result.status, c.status);
        // The package is read for the rows with status 3 too: a wrong count is reported, but the
        // package is still written with the entries that were added.
        read_package package = read_checked_package(dir / c.package_name);
        EXPECT_EQ(package.declared_count, c.declared);
        // The header takes 30 bytes and each declared slot 4, so header text 1 begins at 38 for
        // two slots and at 262170 for 65535.
        EXPECT_EQ(package.text1_offset, 30 + 4 * c.declared);
        EXPECT_EQ(package.text1, c.text1);
        EXPECT_EQ(package.text2, c.text2);
        // Slots with no entry stay zero. With 3 declared and 2 entries that is one slot, 4 zero
        // bytes. The subtraction is unsigned, so a row must not expect more entries than it
        // declares.
        EXPECT_EQ(package.unused_slots, std::string(4 * (c.declared - c.entries.size()), '\0'));
        expect_entries(package, c.entries);
    }
}

// Data is cut into blocks of 8184 bytes, and only the last one may be shorter. The sizes lie just
// below, at and just above one block, then run over several.
TEST(TrunkerBuild, BlocksAtTheirBoundaries)
{
    const std::uint32_t limit = 8184;
    struct sized_case {
        std::size_t size;
        std::vector<std::uint32_t> blocks;
    };
    // A size that is an exact multiple must not leave an empty block behind: 8184 gives one block,
    // 8185 gives 8184 and 1. For 100000, twelve full blocks hold 98208 bytes and the last one
    // holds 1792.
    const std::vector<sized_case> cases = {
        {1, {1}},
        {limit - 1, {limit - 1}},
        {limit, {limit}},
        {limit + 1, {limit, 1}},
        {2 * limit + 10, {limit, limit, 10}},
        {100000, {limit, limit, limit, limit, limit, limit, limit, limit, limit, limit, limit, limit,
                  100000 - 12 * limit}},
    };
    for (const sized_case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        scratch_dir dir;
        std::string data = pattern_bytes(c.size, static_cast<unsigned>(c.size));
        write_file(dir / "D", data);
        program_result result = run_script(dir, "out.trn\n1\nH1\nH2\nD\n");
        EXPECT_EQ(result.output, banner + "Adding D...\n");
        EXPECT_EQ(result.status, 0);
        read_package package = read_checked_package(dir / "out.trn");
        ASSERT_EQ(package.entries.size(), 1u);
        // The lengths are compared as well as the joined data, because data cut at other places
        // would still join to the same bytes.
        EXPECT_EQ(package.entries[0].block_lengths, c.blocks);
        EXPECT_EQ(package.entries[0].data, data);
    }
}

// Mixes starred entries and files of growing size, so that a wrong offset or a skipped entry would
// show in those after it.
TEST(TrunkerBuild, ManyEntriesKeepTheirOrderAndOffsets)
{
    scratch_dir dir;
    std::string script = "out.trn\n300\nmany\nentries\n";
    std::vector<expected_entry> expected;
    for (int k = 0; k < 300; ++k) {
        std::string name = "f" + std::to_string(k);
        // Sizes run from 0 to 29003 bytes (299 x 97), so the later files take several blocks and
        // the first is empty.
        std::string data = pattern_bytes(static_cast<std::size_t>(k * 97), static_cast<unsigned>(k));
        // Every seventh entry is starred, and its file is deliberately not laid out: a starred
        // line takes no data from a file, so it is expected back empty.
        bool starred = k % 7 == 0;
        if (!starred)
            write_file(dir / name, data);
        script += (starred ? "*" : "") + name + " t" + std::to_string(k) + "\n";
        expected.push_back({name, "t" + std::to_string(k), "", starred ? "" : data});
    }
    program_result result = run_script(dir, script);
    EXPECT_EQ(result.status, 0);
    expect_entries(read_checked_package(dir / "out.trn"), expected);
}

// On Windows a backslash separates folders; elsewhere it is part of a name.
// Either way the stored name is the path as written.
TEST(TrunkerBuild, BackslashInAnInputPath)
{
    scratch_dir dir;
    if (testing_windows_programs()) {
        std::filesystem::create_directory(dir / "sub");
        write_file(dir / "sub" / "A", "a");
    } else {
        // Here the backslash is an ordinary character and the file really is called sub\A. An
        // exact match has to be found as it stands, before the name is taken as a folder and a
        // file.
        write_file(dir / "sub\\A", "a");
    }
    program_result result = run_script(dir, "out.trn\n1\nH1\nH2\nsub\\A\n");
    EXPECT_EQ(result.output, banner + "Adding sub\\A...\n");
    EXPECT_EQ(result.status, 0);
    expect_entries(read_checked_package(dir / "out.trn"), {{"sub\\A", "", "", "a"}});
}

// An absolute Windows path with a drive letter (wine maps Z: to /).
TEST(TrunkerBuild, DriveLetterPathOnWindows)
{
    if (!testing_windows_programs())
        GTEST_SKIP() << "drive letters are a Windows matter";
    scratch_dir dir;
    write_file(dir / "A", "a");
    // The script gets the path with backslashes throughout, such as Z:\tmp\x\A for /tmp/x/A, and
    // that same text must come back in the message and as the stored name.
    std::string path = "Z:" + (dir / "A").string();
    for (char& c : path)
        if (c == '/')
            c = '\\';
    program_result result = run_script(dir, "out.trn\n1\nH1\nH2\n" + path + "\n");
    EXPECT_EQ(result.output, banner + "Adding " + path + "...\n");
    EXPECT_EQ(result.status, 0);
    expect_entries(read_checked_package(dir / "out.trn"), {{path, "", "", "a"}});
}

// DOS scripts name folders with "\\" and files in any case; the stored name
// stays as written. (On Windows the system itself finds these paths.)
TEST(TrunkerBuild, DosPathsFindTheirFiles)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "Windows finds DOS paths itself";
    scratch_dir dir;
    // twin.txt and TWIN.TXT both match Twin.Txt when case is ignored, and neither matches it
    // exactly. The choice would be a guess, so trunker reports the file as not found.
    lay_out(dir, {{"data/", ""}, {"data/level1.map", "map"}, {"game.exe", "exe"}, {"twin.txt", "1"},
                  {"TWIN.TXT", "2"}});
    // NOPE\GAME.EXE checks that a missing folder is not dropped from the path: game.exe does exist
    // in the folder above, but it must not be taken for this entry. The package line goes through
    // the same search, so DATA finds the folder data.
    program_result result = run_script(dir, "DATA\\OUT.TRN\n4\nH1\nH2\nDATA\\LEVEL1.MAP\nGAME.EXE x\n"
                                            "Twin.Txt\nNOPE\\GAME.EXE\n");
    EXPECT_EQ(result.output, banner + "Adding DATA\\LEVEL1.MAP...\nAdding GAME.EXE...\nAdding Twin.Txt..." +
                                 not_found + "Adding NOPE\\GAME.EXE..." + not_found);
    EXPECT_EQ(result.status, 0);
    expect_entries(read_checked_package(dir / "data" / "OUT.TRN"),
                   {{"DATA\\LEVEL1.MAP", "", "", "map"}, {"GAME.EXE", "x", "", "exe"},
                    {"Twin.Txt", "", "", ""}, {"NOPE\\GAME.EXE", "", "", ""}});
    // The folder was found in its own case and the package's own name kept as written, so the
    // package is data/OUT.TRN. A file with a backslash in its name would mean that the search was
    // passed over.
    EXPECT_FALSE(std::filesystem::exists(dir / "DATA\\OUT.TRN"));

    // A package folder that cannot be found is no reason for a name with "\\".
    result = run_script(dir, "NOPE\\OUT.TRN\n0\nH1\nH2\n", true);
    EXPECT_EQ(result.output, banner + "Error creating TRN file.\n");
    EXPECT_EQ(result.errors, "trunker: NOPE\\OUT.TRN: no folder of that name is there to hold it\n");
    EXPECT_EQ(result.status, 2);
}

TEST(TrunkerBuild, ExistingPackageIsEmptiedFirst)
{
    scratch_dir dir;
    // The old file is far longer than the new package and begins with the package signature, so
    // bytes that were left over would be seen in the size.
    write_file(dir / "out.trn", "DAVI_GPX" + std::string(100000, 'z'));
    program_result result = run_script(dir, "out.trn\n0\nH1\nH2\n");
    EXPECT_EQ(result.status, 0);
    // A package without entries or slots is 30 bytes of header and two texts of 3 bytes each with
    // their NULs, 36 in all.
    EXPECT_EQ(read_file(dir / "out.trn").size(), 36u);
    EXPECT_TRUE(read_checked_package(dir / "out.trn").entries.empty());
}

TEST(TrunkerCommandLine, NoArgumentShowsUsage)
{
    scratch_dir dir;
    program_result result = run_program(trunker_program(), {}, dir.path());
    EXPECT_EQ(result.output, banner + "Usage: TRUNKER <script_file>\n");
    EXPECT_EQ(result.status, 255);
    // Without a script there is nothing to build, so no file may appear.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TrunkerCommandLine, FurtherArgumentsAreIgnored)
{
    scratch_dir dir;
    write_file(dir / "script.txt", "out.trn\n0\nH1\nH2\n");
    // The extra arguments name no existing file, so a try at reading them would show in the output
    // or the status.
    program_result result = run_program(trunker_program(), {"script.txt", "other", "-"}, dir.path());
    EXPECT_EQ(result.output, banner);
    EXPECT_EQ(result.status, 0);
}

// Standard output gets one general message, and standard error gets the path and the reason. The
// folder is a case of its own, with a reason in trunker's words.
TEST(TrunkerCommandLine, ScriptThatCannotBeOpened)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir / "folder");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.txt", "No such file or directory"}, {"folder", "it is a folder, not a script"}};
    for (const auto& [script, reason] : cases) {
        SCOPED_TRACE(script);
        program_result result = run_program(trunker_program(), {script}, dir.path(), {}, true);
        EXPECT_EQ(result.output, banner + "Error opening script file.\n");
        EXPECT_EQ(result.errors, "trunker: " + script + ": " + reason + "\n");
        EXPECT_EQ(result.status, 1);
    }
}

// Status 2 tells a package that cannot be created from a script that cannot be read, which is
// status 1.
TEST(TrunkerCommandLine, PackageThatCannotBeCreated)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir / "folder");
    // Windows opens the path as written, and says so; elsewhere the folder is
    // looked for as DOS would find it first.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no/such/dir/out.trn",
         testing_windows_programs() ? "No such file or directory" : "no folder of that name is there to hold it"},
        {"folder", "it is a folder, not a package"}};
    for (const auto& [package, reason] : cases) {
        SCOPED_TRACE(package);
        program_result result = run_script(dir, package + "\n0\nH1\nH2\n", true);
        EXPECT_EQ(result.output, banner + "Error creating TRN file.\n");
        EXPECT_EQ(result.errors, "trunker: " + package + ": " + reason + "\n");
        EXPECT_EQ(result.status, 2);
    }
}

TEST(TrunkerCommandLine, ScriptInUtf16IsRefused)
{
    scratch_dir dir;
    // The two marks are those of little-endian and big-endian UTF-16. Both runs share one
    // directory, as the script is replaced each time.
    for (const char* mark : {"\xFF\xFE", "\xFE\xFF"}) {
        SCOPED_TRACE(mark);
        program_result result = run_script(dir, std::string(mark) + "o\0u\0t\0\n\0");
        EXPECT_EQ(result.output, banner + "Error reading script file: UTF-16 text; the script must be 8-bit text.\n");
        EXPECT_EQ(result.status, 1);
        // A default-constructed directory iterator is the end, so this counts the items. The one
        // item is script.txt, which shows that the script was refused before a package was
        // created.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

// Three stages of a script that stops early: before the package name no file is made, after it an
// empty file stands, and with header text 1 the file holds that text but no header. All end with
// status 4.
TEST(TrunkerEarlyEnd, ScriptEndsWithinItsFirstFourLines)
{
    struct early_case {
        const char* title;
        std::string script;
        bool package_created;
        std::string package_bytes;
    };
    // In the last row two slots are declared, so text 1 is written at 30 + 4 x 2 = 38. The bytes
    // before it are still zero because the header was not filled in.
    const std::vector<early_case> cases = {
        {"empty script", "", false, ""},
        {"comments only", "# one\n\n  # two\n", false, ""},
        {"package name only", "out.trn\n", true, ""},
        {"no header texts", "out.trn\n2\n", true, ""},
        {"header text 1 only", "out.trn\n2\nT1\n# more\n", true, std::string(38, '\0') + "T1" + '\0'},
    };
    for (const early_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        program_result result = run_script(dir, c.script);
        EXPECT_EQ(result.output, banner + (c.package_created ? "Script file ended early: TRN file left without its header.\n"
                                                             : "Script file ended early: no TRN file name.\n"));
        EXPECT_EQ(result.status, 4);
        // ASSERT, as the file is read next. The bytes are compared raw, since a package without
        // its header cannot be parsed.
        ASSERT_EQ(std::filesystem::exists(dir / "out.trn"), c.package_created);
        if (c.package_created) {
            EXPECT_EQ(read_file(dir / "out.trn"), c.package_bytes);
        }
    }
}

} // namespace
