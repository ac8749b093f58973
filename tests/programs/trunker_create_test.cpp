// Whole-program tests of trunker --create and --print-script: a package
// from files and folders in one command, the same as from the build script
// it prints, and refused by name where a build script could not say it.
#include "support/checked_package.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The tests lay out files in a fresh scratch folder, run the real trunker program there and
// compare its console output, exit status and resulting package with exact expectations. Packages
// are read back through a checked reader, through the untrunker program, or byte for byte against
// a second package built another way. The statuses tell outcomes apart: 0 for a package built, 2
// for a refusal, 8 for a package built with something left out, and 255 for a wrong command line.
// Within a test the steps often build on each other, since a later run reads, replaces or rebuilds
// the package an earlier one left in the folder.
const std::string banner = "\nTrunker 1.0 -=- TRN package builder\n\n";

// Runs with the scratch folder as the working directory, so tests can pass short relative names
// and expect the same names back in messages and entries.
program_result trunker(const scratch_dir& dir, const std::vector<std::string>& args)
{
    return run_program(trunker_program(), args, dir.path());
}

// The names are picked to make sorting visible: "sub.txt" comes before "sub/a.bin" because '.' is
// 0x2E and '/' is 0x2F, while a walk that sorted bare names would enter "sub" first. The 20000
// bytes of a.bin need more than one data block, and "empty" covers an entry with no data. Tests
// rely on these four files under tree when they count entries or index into them, so a file added
// here shifts their numbers.
void lay_out_tree(const scratch_dir& dir)
{
    std::filesystem::create_directories(dir / "tree" / "sub" / "deeper");
    write_file(dir / "tree" / "b.txt", "bee");
    write_file(dir / "tree" / "sub.txt", "sorted before sub/");
    write_file(dir / "tree" / "sub" / "a.bin", pattern_bytes(20000, 1));
    write_file(dir / "tree" / "sub" / "deeper" / "empty", "");
    write_file(dir / "single.dat", "one file");
}

TEST(TrunkerCreate, FilesAndFoldersInByteOrder)
{
    scratch_dir dir;
    lay_out_tree(dir);
    // single.dat is named before tree and stays first, as the arguments keep their order; the byte
    // order applies to what is found inside a folder.
    program_result created =
        trunker(dir, {"--create", "out.trn", "single.dat", "tree", "--text1", "Title", "--text2", "v1"});
    EXPECT_EQ(created.output, banner + "Adding single.dat...\nAdding tree/b.txt...\nAdding tree/sub.txt...\n"
                                       "Adding tree/sub/a.bin...\nAdding tree/sub/deeper/empty...\n"
                                       "TRN file out.trn: 5 entries.\n");
    EXPECT_EQ(created.status, 0);
    read_package package = read_checked_package(dir / "out.trn");
    EXPECT_EQ(package.text1, "Title");
    EXPECT_EQ(package.text2, "v1");
    // Stops the test on a wrong count, because the lines below index entry 3 and would read past
    // the end of a shorter list.
    ASSERT_EQ(package.entries.size(), 5u);
    EXPECT_EQ(package.entries[3].name, "tree/sub/a.bin");
    EXPECT_EQ(package.entries[3].data, pattern_bytes(20000, 1));

    // The same bytes again, and the same as from the script it prints.
    EXPECT_EQ(trunker(dir, {"--create", "again.trn", "single.dat", "tree", "--text1", "Title", "--text2", "v1"}).status, 0);
    EXPECT_TRUE(read_file(dir / "again.trn") == read_file(dir / "out.trn"));
    run_limits binary;  // the script's bytes, the same on every platform
    binary.binary_console = true;
    program_result script = run_program(trunker_program(), {"--print-script", "out.trn", "single.dat", "tree",
                                                            "--text1", "Title", "--text2", "v1"},
                                        dir.path(), binary);
    // A script is the package path, the entry count, the two header texts and then one line per
    // entry, so the count has to be known before the first name is printed.
    EXPECT_EQ(script.output, "out.trn\n5\nTitle\nv1\nsingle.dat\ntree/b.txt\ntree/sub.txt\ntree/sub/a.bin\n"
                             "tree/sub/deeper/empty\n");
    EXPECT_EQ(script.status, 0);
    // The printed script names out.trn as its package, so running it would replace the first one.
    // Moving that aside keeps it for the comparison and makes sure the out.trn read below came
    // from the script.
    std::filesystem::rename(dir / "out.trn", dir / "created.trn");
    write_file(dir / "s.txt", script.output);
    EXPECT_EQ(trunker(dir, {"s.txt"}).status, 0);
    EXPECT_TRUE(read_file(dir / "out.trn") == read_file(dir / "created.trn"));
}

TEST(TrunkerCreate, RoundTripThroughExtract)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "diff -r of the trees";
    scratch_dir dir;
    lay_out_tree(dir);
    // Packs tree without single.dat, so the extracted out/tree can be compared with the source
    // folder as a whole.
    ASSERT_EQ(trunker(dir, {"--create", "p.trn", "tree"}).status, 0);
    program_result listed = run_companion(untrunker_program(), {"list", "p.trn"}, dir.path());
    EXPECT_NE(listed.output.find("tree/sub/a.bin"), std::string::npos);
    EXPECT_EQ(run_companion(untrunker_program(), {"extract", "p.trn", "out"}, dir.path()).status, 0);
    // diff -r returns 0 when both trees hold the same names and contents, so a file that is
    // missing, extra or changed fails here. The single quotes keep each path one word for the
    // shell, which holds as long as the scratch path has no single quote in it.
    EXPECT_EQ(std::system(("diff -r '" + (dir / "tree").string() + "' '" + (dir / "out" / "tree").string() + "'").c_str()), 0);

    ASSERT_EQ(trunker(dir, {"--create", "dos.trn", "--dos-names", "tree"}).status, 0);
    // a.bin is entry 2 here, after b.txt and sub.txt, since single.dat was not given. The option
    // changes the separators in the stored name; the file is still found and its data is
    // unchanged.
    EXPECT_EQ(read_checked_package(dir / "dos.trn").entries[2].name, "tree\\sub\\a.bin");
    EXPECT_EQ(read_checked_package(dir / "dos.trn").entries[2].data, pattern_bytes(20000, 1));
}

// A path the build script language cannot say is refused by name, with
// every other such path, before anything is written.
TEST(TrunkerCreate, PathsNoScriptCanSayAreRefused)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "FIFOs and links";
    scratch_dir dir;
    std::filesystem::create_directories(dir / "tree");
    // The one plain file that can be stored. It shows that a single refusal is enough to keep the
    // whole package from being written.
    write_file(dir / "tree" / "fine", "x");
    write_file(dir / "tree" / "a b", "x");
    write_file(dir / "tree" / "tab\there", "x");
    write_file(dir / "tree" / "back\\slash", "x");
    write_file(dir / "*star", "x");
    write_file(dir / "#hash", "x");
    ASSERT_EQ(mkfifo((dir / "tree" / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("nowhere", dir / "tree" / "dangling");
    std::filesystem::create_directories(dir / "elsewhere");
    // A relative link target is resolved from the folder the link lies in, so from tree this leads
    // to the elsewhere folder beside it.
    std::filesystem::create_symlink("../elsewhere", dir / "tree" / "folder-link");
    write_file(dir / "elsewhere" / "linked", "through a link");
    std::filesystem::create_symlink("../elsewhere", dir / "tree" / "folder-link2");
    // Inside tree, "." is tree itself, so following the link would give tree/loop/loop/loop and so
    // on without end.
    std::filesystem::create_symlink(".", dir / "tree" / "loop");
    std::filesystem::create_symlink("fine", dir / "tree" / "file-link");
    // The name is 200 + 1 + 200 + 1 + 120 = 522 bytes, past the 511 a script line may have, while
    // each part stays short enough for common file systems to create.
    const std::string long_name = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(120, 'f');
    std::filesystem::create_directories(dir / std::string(200, 'd') / std::string(200, 'e'));
    write_file(dir / long_name, "x");
    program_result result = trunker(dir, {"--create", "out.trn", "tree", "*star", "#hash", "missing", "/dev/null",
                                          long_name});
    // The refusals follow the arguments in order. For tree, the paths refused for what they are
    // come first (dangling, folder-link2, loop, pipe), then those refused for their names, each
    // group in byte order. folder-link sorts before folder-link2, so it is the one that gets
    // stored and the second is refused as a repeat.
    EXPECT_EQ(result.output,
              banner +
                  "Cannot store tree/dangling: is a link to nothing.\n"
                  "Cannot store tree/folder-link2: is a link to a folder stored already, as tree/folder-link.\n"
                  "Cannot store tree/loop: is a link back into a folder it lies in, and would never end.\n"
                  "Cannot store tree/pipe: is not a regular file (a device, a FIFO or a socket), and no entry can "
                  "hold it.\n"
                  "Cannot store tree/a b: the name holds a blank or a tab, which separate fields.\n"
                  "Cannot store tree/back\\slash: holds a \\, which extract takes for a folder separator.\n"
                  "Cannot store tree/tab\there: the name holds a blank or a tab, which separate fields.\n"
                  "Cannot store *star: the name has data and a name that begins with # or *.\n"
                  "Cannot store #hash: the name has data and a name that begins with # or *.\n"
                  "Cannot store missing: no such file or folder.\n"
                  "Cannot store /dev/null: is not a regular file (a device, a FIFO or a socket), and no entry can "
                  "hold it.\n"
                  "Cannot store " + long_name + ": the name needs a line longer than 511 bytes.\n"
                  "No package was written: --skip-unstorable leaves out what a package cannot hold.\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.trn"));
    // Left out, they are counted by kind: a link to a folder is no file.
    program_result skipped = run_program(trunker_program(), {"--create", "out.trn", "tree", "*star", "#hash", "missing",
                                                             "/dev/null", long_name, "--skip-unstorable"},
                                         dir.path(), {}, true);
    // The counts add up to the twelve refusals above: six files for their names (a b, back\slash,
    // tab\there, *star, #hash and the long one), folder-link2 and loop as links to folders,
    // dangling, pipe with /dev/null as special files, and missing. The comparison starts at the
    // last "Left out" because the lines for added entries come before it.
    EXPECT_EQ(skipped.output.substr(skipped.output.rfind("Left out")),
              "Left out 6 files, 2 links to folders, 1 link to nothing, 2 special files and 1 missing path that a "
              "package cannot hold (named on standard error).\n");
    EXPECT_EQ(skipped.status, 8);

    // What is left can be stored: links to a file and to a folder are followed.
    for (const char* name : {"a b", "tab\there", "back\\slash", "pipe", "dangling", "loop", "folder-link2"})
        std::filesystem::remove(dir / "tree" / name);
    // *star, #hash and the long name may stay on disk, since this run is given tree alone. It also
    // replaces the out.trn that the skipping run wrote.
    ASSERT_EQ(trunker(dir, {"--create", "out.trn", "tree"}).status, 0);
    read_package package = read_checked_package(dir / "out.trn");
    ASSERT_EQ(package.entries.size(), 3u);
    // Byte order gives file-link, fine, folder-link/linked, so entry 1 is the plain file. Followed
    // links are stored under the link's own path, not under that of their target.
    EXPECT_EQ(package.entries[0].name, "tree/file-link");
    EXPECT_EQ(package.entries[0].data, "x");
    EXPECT_EQ(package.entries[2].name, "tree/folder-link/linked");
    EXPECT_EQ(package.entries[2].data, "through a link");
}

// Links that lead to one folder by many paths (each of 25 folders links
// twice to the next: 2^24 paths to the last) enter each folder once: the
// second link to a folder is refused, and the walk ends at once.
TEST(TrunkerCreate, LinksToOneFolderByManyPathsAreWalkedOnce)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "links";
    scratch_dir dir;
    // Adding 100 keeps the numbers at three digits, f100 to f124, so the names sort in the order
    // of k.
    auto folder = [&](int k) { return "f" + std::to_string(100 + k); };
    for (int k = 0; k < 25; ++k)
        std::filesystem::create_directories(dir / "top" / folder(k));
    // Stops at 24 because the last folder, f124, has no next one to link to; it holds the file
    // instead.
    for (int k = 0; k < 24; ++k)
        for (const char* link : {"a", "b"})
            std::filesystem::create_symlink("../" + folder(k + 1), dir / "top" / folder(k) / link);
    write_file(dir / "top" / folder(24) / "file", "the end");
    run_limits limits;
    limits.time_limit_seconds = 120;  // a walk of every path would take hours
    // The walk is given f100 alone, so the other folders can be reached through links and in no
    // other way.
    program_result result = run_program(trunker_program(), {"--create", "out.trn", "top/" + folder(0)}, dir.path(),
                                        limits);
    EXPECT_EQ(result.status, 2);
    std::string expected = banner;
    std::string path = "top/" + folder(0);
    std::vector<std::string> refusals;
    // Builds the refusals from the top down. "a" sorts before "b", so each folder is entered by a
    // and its b is the repeat: for k = 0 the line refuses top/f100/b as stored already under
    // top/f100/a, and for k = 1 it refuses top/f100/a/b.
    for (int k = 0; k < 24; ++k) {
        refusals.push_back("Cannot store " + path + "/b: is a link to a folder stored already, as " + path + "/a.\n");
        path += "/a";
    }
    // Reversed because everything below a is walked before b is looked at, so the deepest refusal,
    // k = 23, is printed first and that of top/f100/b last.
    for (auto it = refusals.rbegin(); it != refusals.rend(); ++it)
        expected += *it;
    expected += "No package was written: --skip-unstorable leaves out what a package cannot hold.\n";
    EXPECT_EQ(result.output, expected);
}

// More files than a package holds stop the walk as soon as they are met.
TEST(TrunkerCreate, MoreFilesThanAPackageHolds)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "hard links";
    scratch_dir dir;
    std::filesystem::create_directories(dir / "many");
    for (int k = 0; k < 4; ++k)
        write_file(dir / "many" / std::to_string(k), "x");
    // Names 0 to 65535 make 65536 files, one more than fits. The links are spread over the four
    // real files by k % 4, which gives each of them 16384 names.
    for (int k = 4; k <= 65535; ++k)  // a file system may take fewer links to one file
        std::filesystem::create_hard_link(dir / "many" / std::to_string(k % 4), dir / "many" / std::to_string(k));
    program_result result = trunker(dir, {"--create", "out.trn", "many"});
    // The limit is the whole output after the banner: no entry was announced as added before the
    // count was known to be too high.
    EXPECT_EQ(result.output, banner + "Cannot store more than 65535 files: a package holds 65535 entries at most.\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.trn"));
}

TEST(TrunkerCreate, ThePackageInsideItsOwnTreeIsLeftOut)
{
    scratch_dir dir;
    lay_out_tree(dir);
    ASSERT_EQ(trunker(dir, {"--create", "tree/p.trn", "tree"}).status, 0);
    // The first run met no package in the tree; this one finds the p.trn it left there and has to
    // pass over it. Storing it would give five entries instead of four, and a package that grew
    // with each run.
    program_result again = trunker(dir, {"--create", "tree/p.trn", "tree"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.output.find("Leaving out tree/p.trn: it is the package itself.\n"), std::string::npos);
    EXPECT_EQ(read_checked_package(dir / "tree" / "p.trn").entries.size(), 4u);
}

TEST(TrunkerCreate, CommandLine)
{
    scratch_dir dir;
    lay_out_tree(dir);
    struct line_case {
        std::vector<std::string> args;
        std::string first_line;  // after the banner, or all of --print-script's output
        int status;
    };
    // Each of these is a mistake in the command line itself and ends with 255, unlike a path that
    // cannot be stored, which ends with 2.
    const std::vector<line_case> cases = {
        {{"--create", "out.trn"}, "--create takes the package and at least one file or folder.", 255},
        {{"--create", "out.trn", "tree", "--text1"}, "--text1 needs a text.", 255},
        {{"--create", "out.trn", "tree", "--fast"}, "Unknown option --fast.", 255},
        {{"--create", "out.trn", "tree", "--text1", ""},
         "--text1 cannot be empty: a build script has no line for an empty header text, so untrunker script could "
         "not rebuild the package.",
         255},
        {{"--create", "out.trn", "tree", "--exclude"}, "--exclude needs a pattern.", 255},
        {{"--delete", "out.trn"}, "--delete takes the package and at least one NAME.", 255},
        {{"--delete", "out.trn", "x", "--dos-names"}, "Unknown option --dos-names.", 255},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.first_line);
        program_result result = trunker(dir, c.args);
        // rfind with position 0 matches at the very start or not at all, so the banner is cut off
        // where it was printed and output without one is compared as it is.
        std::string output = result.output.rfind(banner, 0) == 0 ? result.output.substr(banner.size()) : result.output;
        EXPECT_EQ(output.substr(0, output.find('\n')), c.first_line);
        EXPECT_EQ(result.status, c.status);
    }
    // The default header texts are ones a script carries: the script prints.
    run_limits binary;
    binary.binary_console = true;
    program_result printed = run_program(trunker_program(), {"--print-script", "out.trn", "tree"}, dir.path(), binary);
    // Everything before the first entry name is compared: the package path, the count of 4, then
    // the default texts, which are the package's name and "trunker --create".
    EXPECT_EQ(printed.output.substr(0, printed.output.find("tree/")), "out.trn\n4\nout.trn\ntrunker --create\n");
    EXPECT_EQ(printed.status, 0);
    // Covers the cases above as well: neither a wrong command line nor --print-script may create
    // the package.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.trn"));
}

// A real tree: patterns passed over, files no package can hold left out
// by name, names from / stored without it, and default header texts that
// a build script carries, so untrunker script rebuilds the package.
TEST(TrunkerCreate, ARealTree)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX names and links";
    scratch_dir dir;
    lay_out_tree(dir);
    write_file(dir / "tree" / "has blank.txt", "a blank in the name");
    write_file(dir / "tree" / "notes.bak", "excluded");
    // Lies one folder deeper than notes.bak, to show that a pattern such as *.bak applies below
    // the top of the tree too.
    write_file(dir / "tree" / "sub" / "old.bak", "excluded below");
    std::filesystem::create_directories(dir / "tree" / "CVS");
    write_file(dir / "tree" / "CVS" / "Entries", "an excluded folder");
    std::filesystem::create_symlink("nowhere", dir / "tree" / "dangling");
    struct tree_case {
        std::vector<std::string> args;
        std::string output;  // after the banner
        int status;
    };
    // The order matters: the second case is the one that writes p.trn, and the checks after the
    // loop read it. Excluded files appear neither in the messages nor in the counts, so just the
    // blank name and the dangling link are left to report.
    const std::vector<tree_case> cases = {
        {{"--create", "p.trn", "tree", "--exclude", "*.bak", "--exclude", "CVS"},
         "Cannot store tree/dangling: is a link to nothing.\n"
         "Cannot store tree/has blank.txt: the name holds a blank or a tab, which separate fields.\n"
         "No package was written: --skip-unstorable leaves out what a package cannot hold.\n",
         2},
        {{"--create", "p.trn", "tree", "--exclude", "*.bak", "--exclude", "CVS", "--skip-unstorable"},
         "Adding tree/b.txt...\nAdding tree/sub.txt...\nAdding tree/sub/a.bin...\nAdding tree/sub/deeper/empty...\n"
         "TRN file p.trn: 4 entries.\n"
         "Left out 1 file and 1 link to nothing that a package cannot hold (named on standard error).\n",
         8},
    };
    for (const tree_case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each case starts without a package, so one found after the loop was written by the last
        // run.
        std::filesystem::remove(dir / "p.trn");
        program_result result = run_program(trunker_program(), c.args, dir.path(), {}, true);
        EXPECT_EQ(result.output, banner + c.output);
        EXPECT_EQ(result.status, c.status);
        if (c.status == 8) {
            // When skipping, the reasons go to standard error and the closing count to standard
            // output; in the refusing case they are part of the output compared above.
            EXPECT_EQ(result.errors, "trunker: leaving out tree/dangling: is a link to nothing\n"
                                     "trunker: leaving out tree/has blank.txt: the name holds a blank or a tab, "
                                     "which separate fields\n");
        }
    }
    // The default texts: the package's file name and "trunker --create".
    program_result listed = run_companion(untrunker_program(), {"list", "p.trn"}, dir.path());
    EXPECT_EQ(listed.output.substr(0, listed.output.find("index")),
              "declared count: 4\nentry count: 4\nheader text 1: p.trn\nheader text 2: trunker --create\n");
    program_result script = run_companion(untrunker_program(), {"script", "p.trn"}, dir.path());
    ASSERT_EQ(script.status, 0) << script.errors;
    // Swaps the first line, the package path, for again.trn and keeps the rest. Header text 1
    // still says p.trn, without which the two packages could not match byte for byte.
    write_file(dir / "again.txt", "again.trn" + script.output.substr(script.output.find('\n')));
    EXPECT_EQ(run_program(trunker_program(), {"again.txt"}, dir.path()).status, 0);
    EXPECT_TRUE(read_file(dir / "again.trn") == read_file(dir / "p.trn")) << "script did not rebuild it";
}

TEST(TrunkerCreate, NamesFromTheRootLoseTheirSlash)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "POSIX paths";
    scratch_dir dir;
    lay_out_tree(dir);
    std::string absolute = (dir / "single.dat").string();
    program_result created = trunker(dir, {"--create", "p.trn", absolute});
    EXPECT_EQ(created.status, 0);
    // substr(1) drops the leading slash: a file at /x/single.dat is announced and stored as
    // x/single.dat.
    EXPECT_EQ(created.output, banner + "Storing names without their leading /.\nAdding " + absolute.substr(1) +
                                  "...\nTRN file p.trn: 1 entry.\n");
    program_result names = run_companion(untrunker_program(), {"list", "--names", "p.trn"}, dir.path());
    EXPECT_EQ(names.output, absolute.substr(1) + "\n");
    // The same path that --create has just accepted is refused here with status 2, so the two
    // commands differ for paths from the root.
    program_result printed = trunker(dir, {"--print-script", "p.trn", absolute});
    EXPECT_EQ(printed.status, 2);
    // -C: the paths are found from a folder, the package where it was named.
    program_result from_folder = trunker(dir, {"--create", "q.trn", "-C", "tree", "sub"});
    EXPECT_EQ(from_folder.status, 0) << from_folder.output;
    names = run_companion(untrunker_program(), {"list", "--names", "q.trn"}, dir.path());
    // Names start at the folder given to -C, so it is sub/a.bin and not tree/sub/a.bin. The
    // listing finds q.trn in the scratch folder, which shows that the package path was not moved
    // into tree.
    EXPECT_EQ(names.output, "sub/a.bin\nsub/deeper/empty\n");
}

} // namespace
