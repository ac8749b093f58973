// Whole-program tests of patchscript: make, check and reverse against patch
// itself, on tables of file pairs and scripts.
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

program_result patchscript(const scratch_dir& dir, const std::vector<std::string>& args)
{
    run_limits binary;
    binary.binary_console = true;
    return run_program(patchscript_program(), args, dir.path(), binary, true);
}

program_result patch(const scratch_dir& dir, const std::string& script)
{
    return run_program(patch_program(), {script}, dir.path());
}

// A modified copy: runs of changes at random places, some runs close
// enough to merge, and sometimes bytes added at the end.
std::string modify(const std::string& original, std::mt19937& random, std::size_t added)
{
    std::string modified = original;
    std::size_t runs = original.empty() ? 0 : 1 + random() % 40;
    for (std::size_t r = 0; r < runs; ++r) {
        std::size_t at = random() % original.size();
        std::size_t length = 1 + random() % 300;
        for (std::size_t k = at; k < at + length && k < modified.size(); ++k)
            modified[k] = static_cast<char>(modified[k] ^ (1 + random() % 255));
    }
    for (std::size_t k = 0; k < added; ++k)
        modified += static_cast<char>(random());
    return modified;
}

// The contract, on many random pairs: make's script patches the original
// into the modified file; check says applies before and already applied
// after; a file that differs at a verified byte is left untouched; and the
// reverse script restores the original.
TEST(PatchscriptMake, ContractOnRandomPairs)
{
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        scratch_dir dir;
        std::size_t size = round == 0 ? 0 : 1 + random() % 70000;
        std::string original = pattern_bytes(size, static_cast<unsigned>(round));
        std::string modified = modify(original, random, round % 3 == 0 ? random() % 500 : 0);
        if (modified == original)
            modified += "x";
        write_file(dir / "target", original);
        write_file(dir / "modified", modified);

        program_result made = patchscript(dir, {"make", "target", "modified"});
        ASSERT_EQ(made.status, 0) << made.errors;
        write_file(dir / "s.txt", made.output);
        EXPECT_EQ(made.output.find("CHA"), made.output.find("\nCHA") + 1) << "no CHA line before the last VER";
        EXPECT_GT(made.output.rfind("VER") == std::string::npos ? made.output.find("CHA") : made.output.find("CHA"),
                  made.output.rfind("VER") == std::string::npos ? 0 : made.output.rfind("VER"));
        for (std::size_t at = 0, next; at < made.output.size(); at = next + 1) {
            next = made.output.find('\n', at);
            ASSERT_LE(next - at, 254u) << "a line longer than 255 characters";
        }

        EXPECT_EQ(patchscript(dir, {"check", "s.txt"}).output, "target: applies\n");
        program_result reversed = patchscript(dir, {"reverse", "s.txt"});
        EXPECT_EQ(reversed.status, 0) << reversed.errors;
        write_file(dir / "undo.txt", reversed.output);

        EXPECT_EQ(patch(dir, "s.txt").output, "target... File successfully patched.\n");
        EXPECT_EQ(read_file(dir / "target"), modified);
        program_result after = patchscript(dir, {"check", "s.txt"});
        EXPECT_EQ(after.output, "target: already applied\n");
        EXPECT_EQ(after.status, 1);

        EXPECT_EQ(patch(dir, "undo.txt").output, "target... File successfully patched.\n");
        EXPECT_EQ(read_file(dir / "target").substr(0, original.size()), original);
        EXPECT_EQ(read_file(dir / "target").size(), modified.size()) << "added bytes stay";

        if (!original.empty()) {
            // A wrong file: one verified byte differs.
            std::string wrong = original;
            std::size_t first_change = 0;
            while (original[first_change] == modified[first_change])
                ++first_change;
            if (first_change < original.size()) {
                wrong[first_change] = static_cast<char>(wrong[first_change] ^ 0x40);
                write_file(dir / "target", wrong);
                std::string report = patch(dir, "s.txt").output;
                EXPECT_NE(report.find("Mismatch at offset"), std::string::npos) << report;
                EXPECT_EQ(read_file(dir / "target"), wrong);
            }
        }
    }
}

TEST(PatchscriptMake, HeaderNameAndDigests)
{
    scratch_dir dir;
    write_file(dir / "a", "abc");
    write_file(dir / "b", "abd");
    program_result made = patchscript(dir, {"make", "--name", "GAME.EXE", "a", "b"});
    EXPECT_EQ(made.output,
              "; made by patchscript make\n"
              "; original: 3 bytes, SHA-256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
              "; modified: 3 bytes, SHA-256 a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9\n"
              "FILE GAME.EXE\n"
              "VER 00000002 63\n"
              "CHA 00000002 64\n");
    EXPECT_EQ(made.status, 0);
}

TEST(PatchscriptMake, WhatCannotBeMadeIsRefused)
{
    scratch_dir dir;
    write_file(dir / "long", "0123456789");
    write_file(dir / "short", "01234");
    write_file(dir / "with blank", "x");
    write_file(dir / "other", "y");
    struct refusal {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<refusal> cases = {
        {{"make", "long", "short"}, "long: the modified file is shorter, and patch cannot shorten a file; a fix kit "
                                    "carries it (make --kit KIT ORIGDIR MODDIR), or were the two given the other way "
                                    "round? (make ORIGINAL MODIFIED)"},
        {{"make", "with blank", "other"},
         "with blank: the path holds a blank, a tab or a line feed, which end a FILE operand (--name gives another)"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.error);
        program_result result = patchscript(dir, c.args);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "patchscript: cannot make a script: " + c.error + "\n");
        EXPECT_EQ(result.status, 1);
    }
    EXPECT_EQ(patchscript(dir, {"make", "--name", "plain", "with blank", "other"}).status, 0);
    program_result missing = patchscript(dir, {"make", "nothing", "other"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.output, "");
}

TEST(PatchscriptMake, ChangeAboveTheLargestOffsetIsRefused)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "sparse files";
    scratch_dir dir;
    make_sparse_file(dir / "a", 0x80000100u);
    make_sparse_file(dir / "b", 0x80000101u);
    program_result result = patchscript(dir, {"make", "a", "b"});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "patchscript: cannot make a script: a: a change at offset 80000100 is above 7FFFFFFF, "
                             "the largest a line can name\n");
    EXPECT_EQ(result.status, 1);
}

TEST(PatchscriptMake, TwoFolders)
{
    scratch_dir dir;
    for (const char* side : {"orig", "mod"}) {
        std::filesystem::create_directories(dir / side / "sub");
        write_file(dir / side / "same.bin", "unchanged");
        write_file(dir / side / "sub" / "game.exe", "ABCDEF");
    }
    write_file(dir / "mod" / "sub" / "game.exe", "ABxDEFgh");
    program_result made = patchscript(dir, {"make", "orig", "mod"});
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.output.find("same.bin"), std::string::npos);
    EXPECT_NE(made.output.find("FILE sub/game.exe\n"), std::string::npos);
    write_file(dir / "s.txt", made.output);
    EXPECT_EQ(run_program(patch_program(), {"../s.txt"}, dir / "orig").output,
              "sub/game.exe... File successfully patched.\n");
    EXPECT_EQ(read_file(dir / "orig" / "sub" / "game.exe"), "ABxDEFgh");

    write_file(dir / "mod" / "new.txt", "n");
    program_result refused = patchscript(dir, {"make", "orig", "mod"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.errors, "patchscript: cannot make a script: new.txt: only in mod, and patch cannot create a file; make --kit carries it\n");
}

TEST(PatchscriptCheck, OneLinePerSection)
{
    scratch_dir dir;
    write_file(dir / "T", "ABCDEFGHIJ");
    write_file(dir / "U", "0123");
    std::filesystem::create_directories(dir / "games");
    write_file(dir / "games" / "game.exe", "zz");
    write_file(dir / "s.txt",
               "; comment\nFILE T\nVER 0 4142\nCHA 1 7A\nVER 1 7A\n"   // a VER sees the CHA before it
               "FILE U\nVER 2 FF\nCHA 0 41\n"                           // mismatch
               "FILE U\nVER 3 3334\n"                                   // too short
               "FILE nope\nCHA 0 00\n"
               "FILE GAMES\\GAME.EXE\nCHA 0 7A7A\n"                     // already there, DOS path
               "FILE T\nCHA 0 41\nCHA 0 42\nCHA 0 41\n"                 // last write wins: already applied
               "FILE T\nVER -1 00\n"
               "FILE V\nVER 0\nCHA 3 39\n");                          // a VER without bytes checks none
    write_file(dir / "V", "vvvv");
    program_result result = patchscript(dir, {"check", "s.txt"});
    EXPECT_EQ(result.output, "T: applies\n"
                             "U: does not apply: Mismatch at offset 00000002: expected ff, was 32.\n"
                             "U: does not apply: File too short.\n"
                             "nope: cannot be opened\n"
                             "GAMES\\GAME.EXE: already applied\n"
                             "T: already applied\n"
                             "T: does not apply: Negative offset -1.\n"
                             "V: applies\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_file(dir / "T"), "ABCDEFGHIJ");

    write_file(dir / "good.txt", "FILE T\r\nVER 0 41\r\nCHA 0 61\r\n");
    EXPECT_EQ(patchscript(dir, {"check", "good.txt"}).status, 0);

    write_file(dir / "unknown.txt", "FILE T\nVERIFY 0 41\n");
    program_result unknown = patchscript(dir, {"check", "unknown.txt"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.errors, "patchscript: unknown.txt: unknown command VERIFY\n");
    EXPECT_EQ(patchscript(dir, {"check", "missing.txt"}).status, 3);
}

TEST(PatchscriptReverse, OverlappingChangesAndBytesPastTheEnd)
{
    scratch_dir dir;
    write_file(dir / "T", "ABCDEFGHIJ");
    write_file(dir / "s.txt", "FILE T\nCHA 2 787878\nCHA 3 79\nCHA 9 7A7A7A\nFILE nope\nCHA 0 00\n");
    program_result result = patchscript(dir, {"reverse", "s.txt"});
    EXPECT_EQ(result.output, "; undoes s.txt: made by patchscript reverse\n"
                             "FILE T\n"
                             "VER 00000002 787978\n"
                             "VER 00000009 7A7A7A\n"
                             "CHA 00000002 434445\n"
                             "CHA 00000009 4A\n"
                             "; bytes from offset 0000000a on are added past the end and stay\n");
    EXPECT_EQ(result.errors, "patchscript: T: bytes from offset 0000000a on are added past the end and stay; patch "
                             "cannot shorten a file\npatchscript: nope: cannot be opened\n");
    EXPECT_EQ(result.status, 1);
    write_file(dir / "undo.txt", result.output);
    patch(dir, "s.txt");
    EXPECT_EQ(read_file(dir / "T"), "ABxyxFGHIzzz");
    patch(dir, "undo.txt");
    EXPECT_EQ(read_file(dir / "T"), "ABCDEFGHIJzz");
}

// Links, names with blanks and what is neither file nor folder, in folder pairs.
TEST(PatchscriptMake, FoldersWithLinksAndOddNames)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "symbolic links and FIFOs";
    scratch_dir dir;
    for (const char* side : {"orig", "mod"}) {
        std::filesystem::create_directories(dir / side / "lib");
        write_file(dir / side / "lib" / "libx.so.1.0", "ABCDEF");
        std::filesystem::create_symlink("libx.so.1.0", dir / side / "lib" / "libx.so.1");
        write_file(dir / side / "read me.txt", "unchanged, and named with a blank");
    }
    write_file(dir / "mod" / "lib" / "libx.so.1.0", "ABxDEF");
    program_result made = patchscript(dir, {"make", "orig", "mod"});
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.errors, "");
    EXPECT_NE(made.output.find("FILE lib/libx.so.1.0\n"), std::string::npos);
    EXPECT_EQ(made.output.find("libx.so.1\n"), std::string::npos) << "the link is a second section";
    write_file(dir / "s.txt", made.output);
    EXPECT_EQ(run_program(patch_program(), {"../s.txt"}, dir / "orig").output,
              "lib/libx.so.1.0... File successfully patched.\n");
    EXPECT_EQ(run_companion(patchscript_program(), {"check", "../s.txt"}, dir / "orig").output,
              "lib/libx.so.1.0: already applied\n");

    struct refusal_case {
        const char* title;
        std::function<void()> lay_out;
        std::string error;
        int status;
    };
    const std::vector<refusal_case> cases = {
        {"a changed file named with a blank",
         [&] { write_file(dir / "mod" / "read me.txt", "UNCHANGED, and named with a blank"); },
         "patchscript: cannot make a script: read me.txt: the path holds a blank, a tab or a line feed, which end a "
         "FILE operand; rename the file in both folders, or make its script on its own with make --name PATH "
         "ORIGINAL MODIFIED\n", 1},
        {"a link that differs",
         [&] {
             std::filesystem::remove(dir / "mod" / "lib" / "libx.so.1");
             std::filesystem::create_symlink("libx.so.1.1", dir / "mod" / "lib" / "libx.so.1");
         },
         "patchscript: cannot make a script: lib/libx.so.1: is a symbolic link to libx.so.1.0 in one folder and to "
         "libx.so.1.1 in the other, and patch cannot change a link\n", 1},
        {"a link on one side, a file on the other",
         [&] {
             std::filesystem::remove(dir / "mod" / "lib" / "libx.so.1");
             write_file(dir / "mod" / "lib" / "libx.so.1", "ABCDEF");
         },
         "patchscript: cannot make a script: lib/libx.so.1: is a symbolic link in one folder and a file in the "
         "other, and patch cannot change a link\n", 1},
        {"a FIFO on both sides",
         [&] {
             mkfifo((dir / "orig" / "pipe").c_str(), 0600);
             mkfifo((dir / "mod" / "pipe").c_str(), 0600);
         },
         "patchscript: cannot make a script: pipe: is not a regular file, and patch patches only those\n", 1},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.title);
        std::filesystem::remove_all(dir / "mod");
        std::filesystem::copy(dir / "orig", dir / "mod", std::filesystem::copy_options::recursive |
                                                             std::filesystem::copy_options::copy_symlinks);
        std::filesystem::remove(dir / "orig" / "pipe");
        c.lay_out();
        program_result refused = run_companion(patchscript_program(), {"make", "orig", "mod"}, dir.path(),
                                               [] { run_limits limits; limits.time_limit_seconds = 10; return limits; }());
        EXPECT_EQ(refused.output, "");
        EXPECT_EQ(refused.errors, c.error);
        EXPECT_EQ(refused.status, c.status);
        std::filesystem::remove(dir / "orig" / "pipe");
    }
}

// A folder that cannot be read is an error naming it, never a gap in the script.
TEST(PatchscriptMake, UnreadableFolderIsAnError)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "permission bits";
    scratch_dir dir;
    for (const char* side : {"orig", "mod"}) {
        std::filesystem::create_directories(dir / side / "locked");
        write_file(dir / side / "locked" / "a.bin", "AAAA");
        write_file(dir / side / "z.bin", "ZZZZ");
    }
    write_file(dir / "mod" / "z.bin", "ZZzZ");
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    if (std::string why = ordinary_user_cannot_enter(dir.path()); !why.empty())
        GTEST_SKIP() << why;
    std::filesystem::permissions(dir / "orig" / "locked", std::filesystem::perms::none);
    run_limits user;
    user.as_ordinary_user = true;
    program_result made = run_companion(patchscript_program(), {"make", "orig", "mod"}, dir.path(), user);
    std::filesystem::permissions(dir / "orig" / "locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(made.output, "");
    EXPECT_EQ(made.errors, "patchscript: orig/locked: cannot be read: Permission denied\n");
    EXPECT_EQ(made.status, 3);
}

// check reports what patch would meet: a file patch cannot open for
// writing, or a FIFO, cannot be opened; nothing blocks.
TEST(PatchscriptCheck, TargetsPatchCannotOpen)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "permission bits and FIFOs";
    scratch_dir dir;
    write_file(dir / "T", "ABCD");
    std::filesystem::permissions(dir / "T", std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                std::filesystem::perms::others_read);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    if (std::string why = ordinary_user_cannot_enter(dir.path()); !why.empty())
        GTEST_SKIP() << why;
    write_file(dir / "s.txt", "FILE T\nVER 0 41\nCHA 0 61\nFILE fifo\nCHA 0 61\n");
    run_limits user;
    user.as_ordinary_user = true;
    user.time_limit_seconds = 10;
    program_result checked = run_companion(patchscript_program(), {"check", "s.txt"}, dir.path(), user);
    EXPECT_EQ(checked.output, "T: cannot be opened\nfifo: cannot be opened\n");
    EXPECT_EQ(checked.status, 1);
    program_result reversed = run_companion(patchscript_program(), {"reverse", "s.txt"}, dir.path(), user);
    EXPECT_EQ(reversed.output, "; undoes s.txt: made by patchscript reverse\n");
    EXPECT_EQ(reversed.errors, "patchscript: T: cannot be opened\npatchscript: fifo: cannot be opened\n");
    EXPECT_EQ(reversed.status, 1);
    EXPECT_EQ(run_program(patch_program(), {"s.txt"}, dir.path(), user).output,
              "T... File cannot be opened.\nfifo... File cannot be opened.\n");

    program_result made = run_companion(patchscript_program(), {"make", "fifo", "T"}, dir.path(), user);
    EXPECT_EQ(made.errors, "patchscript: fifo: cannot be read: not a regular file\n");
    EXPECT_EQ(made.status, 3);
}

// Sections that share a target run in order over one state, as in patch:
// a later VER sees an earlier section's CHA, and one undo covers them all.
TEST(PatchscriptCheck, SectionsThatShareATarget)
{
    scratch_dir dir;
    write_file(dir / "T", "ABCDEFGHIJ");
    std::filesystem::create_directories(dir / "sub");
    write_file(dir / "s.txt", "FILE T\nCHA 0 58\nCHA 4 5A5A\n"
                              "FILE T\nVER 0 58\nCHA 1 59\nVER 4 5A\n"
                              "FILE sub/../T\nVER 1 59\nCHA 0 41\nCHA 5 57\nVER 4 5A57\n");
    program_result checked = patchscript(dir, {"check", "s.txt"});
    EXPECT_EQ(checked.output, "T: applies\nT: applies\nsub/../T: applies\n");
    EXPECT_EQ(checked.status, 0);
    program_result reversed = patchscript(dir, {"reverse", "s.txt"});
    EXPECT_EQ(reversed.output, "; undoes s.txt: made by patchscript reverse\n"
                               "FILE T\nVER 00000000 4159\nVER 00000004 5A57\nCHA 00000000 4142\nCHA 00000004 4546\n");
    EXPECT_EQ(reversed.status, 0) << reversed.errors;
    write_file(dir / "undo.txt", reversed.output);
    EXPECT_EQ(patch(dir, "s.txt").output,
              "T... File successfully patched.\nT... File successfully patched.\nsub/../T... File successfully patched.\n");
    EXPECT_EQ(read_file(dir / "T"), "AYCDZWGHIJ");
    EXPECT_EQ(patch(dir, "undo.txt").output, "T... File successfully patched.\n");
    EXPECT_EQ(read_file(dir / "T"), "ABCDEFGHIJ");

    // The second section verifies a byte the first did not write as it says.
    write_file(dir / "bad.txt", "FILE T\nCHA 0 58\nFILE T\nVER 0 59\nCHA 1 59\n");
    program_result bad = patchscript(dir, {"check", "bad.txt"});
    EXPECT_EQ(bad.output, "T: applies\nT: does not apply: Mismatch at offset 00000000: expected 59, was 58.\n");
    EXPECT_EQ(bad.status, 1);
}

// After the script was applied, its own VER lines give the bytes it
// replaced; where they do not, reverse says why and writes no undo.
TEST(PatchscriptReverse, AfterTheFact)
{
    struct after_case {
        const char* title;
        std::string script;
        std::string undo;   // the undo section, or "" when refused
        std::string error;  // standard error
    };
    const std::string note = "; already applied: the bytes put back are those its VER lines verified\n";
    const std::vector<after_case> cases = {
        {"verified, then changed, then verified again", "FILE T\nVER 2 4344\nCHA 2 7878\nVER 3 78\nCHA 3 79\n",
         note + "FILE T\nVER 00000002 7879\nCHA 00000002 4344\n", ""},
        {"overlapping VER lines give each byte once", "FILE T\nVER 0 414243\nVER 1 4243\nCHA 0 787878\n",
         note + "FILE T\nVER 00000000 787878\nCHA 00000000 414243\n", ""},
        {"a VER line half over an earlier change", "FILE T\nVER 0 41\nCHA 0 61\nVER 0 6142\nCHA 1 62\n",
         note + "FILE T\nVER 00000000 6162\nCHA 00000000 4142\n", ""},
        {"VER lines that meet, a change across them", "FILE T\nVER 0 4142\nVER 2 4344\nCHA 1 7A7A\n",
         note + "FILE T\nVER 00000001 7A7A\nCHA 00000001 4243\n", ""},
        {"a change verified only after it", "FILE T\nCHA 0 5A\nVER 0 5A\n", "",
         "patchscript: T: is already patched, and no VER line gives the byte at offset 00000000 before the script "
         "changes it: reverse the script before it is applied\n"},
        {"a change wider than its VER", "FILE T\nVER 4 45\nCHA 4 5A5A\n", "",
         "patchscript: T: is already patched, and no VER line gives the byte at offset 00000005 before the script "
         "changes it: reverse the script before it is applied\n"},
        {"make's header gives the original's end", "; original: 10 bytes, SHA-256 x\nFILE T\nVER 9 4A\nCHA 9 7A7A7A\n",
         note + "FILE T\nVER 00000009 7A7A7A\nCHA 00000009 4A\n"
                "; bytes from offset 0000000a on are added past the end and stay\n",
         "patchscript: T: bytes from offset 0000000a on are added past the end and stay; patch cannot shorten a "
         "file\n"},
    };
    for (const after_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        write_file(dir / "T", "ABCDEFGHIJ");
        write_file(dir / "s.txt", c.script);
        ASSERT_EQ(patch(dir, "s.txt").output, "T... File successfully patched.\n");
        std::string patched = read_file(dir / "T");
        program_result reversed = patchscript(dir, {"reverse", "s.txt"});
        EXPECT_EQ(reversed.output, "; undoes s.txt: made by patchscript reverse\n" + c.undo);
        EXPECT_EQ(reversed.errors, c.error);
        EXPECT_EQ(reversed.status, c.undo.empty() ? 1 : 0);
        if (c.undo.empty())
            continue;
        write_file(dir / "undo.txt", reversed.output);
        EXPECT_EQ(patch(dir, "undo.txt").output, "T... File successfully patched.\n");
        EXPECT_EQ(read_file(dir / "T").substr(0, 10), "ABCDEFGHIJ");
    }
}

// A file that is not the one make's script was made for is reversed as it
// is where the script's VER lines hold in it (another build, apply
// --skip-identity), and refused where they do not.
TEST(PatchscriptReverse, AFileThatIsNotTheOriginal)
{
    struct other_file_case {
        const char* title;
        std::string target;
        std::string undo;   // the undo section, or "" when refused
        std::string error;  // standard error
    };
    const std::vector<other_file_case> cases = {
        {"another build whose VER lines hold", "ABCDEFGHIK", "FILE T\nVER 00000002 78\nCHA 00000002 43\n", ""},
        {"a byte the VER line gives differs", "ABZDEFGHIJ", "",
         "patchscript: T: does not apply: Mismatch at offset 00000002: expected 43, was 5a.\n"},
        {"too short for the VER line", "AB", "", "patchscript: T: does not apply: File too short.\n"},
    };
    for (const other_file_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        write_file(dir / "orig", "ABCDEFGHIJ");
        write_file(dir / "mod", "ABxDEFGHIJ");
        program_result made = patchscript(dir, {"make", "--name", "T", "orig", "mod"});
        ASSERT_EQ(made.status, 0) << made.errors;
        write_file(dir / "s.txt", made.output);
        write_file(dir / "T", c.target);
        program_result reversed = patchscript(dir, {"reverse", "s.txt"});
        EXPECT_EQ(reversed.output, "; undoes s.txt: made by patchscript reverse\n" + c.undo);
        EXPECT_EQ(reversed.errors, c.error);
        EXPECT_EQ(reversed.status, c.undo.empty() ? 1 : 0);
    }
}

TEST(PatchscriptCommandLine, UsageHelpAndVersion)
{
    scratch_dir dir;
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no verb given"},
        {{"diff", "a", "b"}, "unknown verb diff"},
        {{"make", "a"}, "make takes two operands"},
        {{"check"}, "check takes one script"},
        {{"check", "--name", "x", "s"}, "--name is for make and import"},
        {{"export", "s"}, "export takes --ips, or --bps or --vcdiff and the original"},
        {{"export", "s", "--bps", "--vcdiff", "o"}, "export takes --ips, or --bps or --vcdiff and the original"},
        {{"export", "s", "--bps"}, "export --bps takes the script and the original"},
        {{"export", "s", "--vcdiff"}, "export --vcdiff takes the script and the original"},
        {{"check", "--ips", "s"}, "--ips, --bps and --vcdiff are for export"},
        {{"import", "p.ips"}, "import takes the patch and the original"},
        {{"make", "--fast", "a", "b"}, "unknown option --fast"},
    };
    for (const auto& [args, error] : cases) {
        program_result result = patchscript(dir, args);
        EXPECT_EQ(result.status, 2) << error;
        EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), "patchscript: " + error);
    }
    EXPECT_EQ(patchscript(dir, {"--help"}).status, 0);
    for (const char* verb : {"make", "check", "reverse"}) {
        program_result own = patchscript(dir, {verb, "--help"});
        EXPECT_EQ(own.status, 0) << verb;
        EXPECT_EQ(own.output.rfind(std::string("Usage: patchscript ") + verb + " ", 0), 0u) << own.output;
        for (const char* other : {"make", "check", "reverse"}) {
            if (std::string(other) != verb) {
                EXPECT_EQ(own.output.find(std::string("patchscript ") + other + " "), std::string::npos) << verb;
            }
        }
    }
}

} // namespace
