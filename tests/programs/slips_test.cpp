// The slips a user makes on the first day, each with the files before and
// after and the status: none may cost a byte of a file that was there.
#include "support/package_bytes.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <iostream>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using files = std::map<std::string, std::string>;

const std::string banner = "\nTrunker 1.0 -=- TRN package builder\n\n";
const std::string some_text(35000, 't');
const std::string target_bytes = "ABCDEFGH";
const std::string patch_script = "FILE T\nVER 0 41\nCHA 0 7A\n";

struct slip {
    const char* title;
    std::function<std::string()> program;
    std::vector<std::string> args;
    files before;
    std::string output;  // standard output, exactly
    int status;
    files after;         // files whose bytes are checked afterwards
    bool read_only_package = false;  // out.trn is 0444, and the run is an ordinary user's
    std::string errors = "";         // standard error, exactly
};

void lay_out(const scratch_dir& dir, const files& before)
{
    for (const auto& [name, bytes] : before)
        write_file(dir / name, bytes);
}

TEST(Slips, NoSlipCostsAFile)
{
    const std::string package = package_bytes({1, "H1", "H2", {{"a.txt", "", "", "old"}}});
    const std::string patch_refusal = ": PATCH takes a script and no options; for a dry run use patchscript check "
                                      "SCRIPT, to undo a script patchscript reverse SCRIPT.\nUsage: PATCH patch_script\n";
    const std::vector<slip> cases = {
        {"a file list given as a script", trunker_program, {"files.lst"},
         {{"a.txt", some_text}, {"files.lst", "a.txt\nfiles.lst\n"}},
         banner + "Error creating TRN file: a.txt exists and is not a TRN file.\n", 2, {{"a.txt", some_text}}},
        {"a two-line file list", trunker_program, {"two.lst"},
         {{"a.txt", some_text}, {"two.lst", "a.txt\nb.txt\n"}},
         banner + "Error creating TRN file: a.txt exists and is not a TRN file.\n", 2, {{"a.txt", some_text}}},
        {"a one-byte file in the package's place", trunker_program, {"s.txt"},
         {{"out.trn", "x"}, {"s.txt", "out.trn\n0\nH1\nH2\n"}},
         banner + "Error creating TRN file: out.trn exists and is not a TRN file.\n", 2, {{"out.trn", "x"}}},
        {"an empty file in the package's place is replaced", trunker_program, {"s.txt"},
         {{"out.trn", ""}, {"s.txt", "out.trn\n0\nH1\nH2\n"}}, banner, 0,
         {{"out.trn", package_bytes({0, "H1", "H2", {}})}}},
        {"a package the user cannot write", trunker_program, {"s.txt"},
         {{"out.trn", package}, {"s.txt", "out.trn\n0\nH1\nH2\n"}}, banner + "Error creating TRN file.\n", 2,
         {{"out.trn", package}}, true, "trunker: out.trn: Permission denied\n"},
        {"trunker with a dry-run flag", trunker_program, {"s.txt", "--dry-run"},
         {{"out.trn", package}, {"s.txt", "out.trn\n0\nH1\nH2\n"}},
         banner + "Unknown option --dry-run: a build script is run with no options.\n"
                  "Usage: TRUNKER <script_file>\n"
                  "       TRUNKER --create PACKAGE PATH... [--dos-names] [--text1 TEXT] [--text2 TEXT]\n"
                  "               [--exclude PATTERN]... [--skip-unstorable] [--allow-empty] [-C FOLDER]\n"
                  "       TRUNKER --create PACKAGE --from ARCHIVE [the options of --create]\n"
                  "       TRUNKER --print-script PACKAGE PATH... [the options of --create]\n"
                  "       TRUNKER --update PACKAGE PATH... [the options of --create] [--dry-run]\n"
                  "       TRUNKER --update PACKAGE --from ARCHIVE [the options of --create] [--dry-run]\n"
                  "       TRUNKER --delete PACKAGE NAME... [--dry-run]\n",
         255, {{"out.trn", package}}},
        {"patch with --dry-run", patch_program, {"s.pat", "--dry-run"}, {{"T", target_bytes}, {"s.pat", patch_script}},
         "Unknown option --dry-run" + patch_refusal, 255, {{"T", target_bytes}}},
        {"patch with -R", patch_program, {"s.pat", "-R"}, {{"T", target_bytes}, {"s.pat", patch_script}},
         "Unknown option -R" + patch_refusal, 255, {{"T", target_bytes}}},
        {"patch with -n before the script", patch_program, {"-n", "s.pat"}, {{"T", target_bytes}, {"s.pat", patch_script}},
         "Unknown option -n" + patch_refusal, 255, {{"T", target_bytes}}},
        {"patch --version", patch_program, {"--version"}, {{"T", target_bytes}}, "PATCH -=- byte patcher 1.0\n", 0,
         {{"T", target_bytes}}},
        {"--create over a package with everything excluded", trunker_program,
         {"--create", "out.trn", "a.txt", "--exclude", "*.txt"}, {{"out.trn", package}, {"a.txt", some_text}},
         banner + "Cannot replace out.trn with an empty package: nothing was found to store; --allow-empty replaces "
                  "it anyway.\n",
         2, {{"out.trn", package}}},
    };
    for (const slip& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        lay_out(dir, c.before);
        run_limits limits;
        if (c.read_only_package) {
            if (testing_windows_programs())
                continue;
            std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
            if (std::string why = ordinary_user_cannot_enter(dir.path()); !why.empty()) {
                std::cout << "[ SKIPPED  ] " << c.title << ": " << why << "\n";
                continue;
            }
            std::filesystem::permissions(dir / "out.trn", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read |
                                                              std::filesystem::perms::others_read);
            limits.as_ordinary_user = true;
        }
        program_result result = run_program(c.program(), c.args, dir.path(), limits, true);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(result.status, c.status);
        for (const auto& [name, bytes] : c.after)
            EXPECT_TRUE(read_file(dir / name) == bytes) << name << " changed";
        std::size_t expected_files = c.before.size() + (c.before.count("out.trn") == 0 && c.status == 0 &&
                                                         c.after.count("out.trn") != 0);
        EXPECT_EQ(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {})),
                  expected_files)
            << "a file was left behind or made";
    }
}

// A file that is no build script, given to trunker as one: nothing is
// made (a junk file named after its first bytes, a package of nothing),
// and one line on standard error says what it is. A name of code page 437
// bytes is a name, and is built.
TEST(Slips, WhatIsNoBuildScriptMakesNothing)
{
    const std::string package = package_bytes({1, "H1", "H2", {{"a.txt", "", "", "old"}}});
    struct not_a_script {
        const char* title;
        std::string bytes;
        std::string why;  // on standard error, after "trunker: s: "
    };
    const std::vector<not_a_script> cases = {
        {"a Linux program", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0>\0\nrest\n", 24),
         "it is a program, not a build script"},
        {"a DOS program", std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\n", 15), "it is a program, not a build script"},
        {"a package", package,
         "it is a TRN package (or a fix kit), not a build script: untrunker list s shows what it holds"},
        {"a first line with a control byte", "out\x01.trn\n0\nH1\nH2\n",
         "its first line holds control bytes, which no file name holds: it is no build script"},
    };
    for (const not_a_script& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        write_file(dir / "s", c.bytes);
        program_result result = run_program(trunker_program(), {"s"}, dir.path(), {}, true);
        EXPECT_EQ(result.output, banner + "Error reading script file: it is not a build script.\n");
        EXPECT_EQ(result.errors, "trunker: s: " + c.why + "; nothing was made\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {})), 1u)
            << "a file was made";
        EXPECT_TRUE(read_file(dir / "s") == c.bytes);
    }
    if (testing_windows_programs())
        return;  // the name is no UTF-8, which Windows names are made of
    scratch_dir dir;
    write_file(dir / "s", "\x82T\xe9.TRN\n0\nH1\nH2\n");
    program_result built = run_program(trunker_program(), {"s"}, dir.path(), {}, true);
    EXPECT_EQ(built.status, 0) << built.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "\x82T\xe9.TRN"));
}

TEST(Slips, HelpIsNoScriptName)
{
    scratch_dir dir;
    for (const auto& program : {trunker_program(), patch_program()}) {
        program_result help = run_program(program, {"--help"}, dir.path());
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.output.find("Usage: "), std::string::npos);
        EXPECT_NE(help.output.find("Exit status"), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A package can hold any byte in its names; none reaches the terminal raw.
TEST(Slips, NamesFromAPackagePrintSafely)
{
    scratch_dir dir;
    write_file(dir / "p.trn", package_bytes({2, "title\x1b]0;owned\x07", "H2",
                                             {{"clear\x1b[2J", "", "", "x"}, {"data\\table\x7f", "t\tab", "", ""}}}));
    program_result listed = run_companion(untrunker_program(), {"list", "p.trn"}, dir.path());
    EXPECT_EQ(listed.output, "declared count: 2\nentry count: 2\nheader text 1: title\\033]0;owned\\007\n"
                             "header text 2: H2\nindex  data size     offset  name  text2  text3\n"
                             "    0          1         57  clear\\033[2J\n"
                             "    1          0         82  data\\\\table\\177  t\\tab\n");
    EXPECT_EQ(listed.status, 0);
    if (!testing_windows_programs()) {  // Windows takes no control bytes in names
        program_result extracted = run_companion(untrunker_program(), {"extract", "p.trn", "out"}, dir.path());
        EXPECT_EQ(extracted.output, "clear\\033[2J: 1 byte\ndata\\\\table\\177: 0 bytes\n");
        EXPECT_EQ(read_file(dir / "out" / "clear\x1b[2J"), "x");
    }

    write_file(dir / "s.txt", "FILE a\x1b[31m\nCHA 0 41\n");
    program_result checked = run_companion(patchscript_program(), {"check", "s.txt"}, dir.path());
    EXPECT_EQ(checked.output, "a\\033[31m: cannot be opened\n");

    // A binary given to the patcher as its script: its bytes come escaped.
    write_file(dir / "binary", std::string("\x7f" "ELF\x02\x01\x1b[2J rest\n", 14));
    program_result patched = run_program(patch_program(), {"binary"}, dir.path(), {}, true);
    EXPECT_EQ(patched.output, "Unknown command: \\177ELF\\002\\001\\033[2J\n");
    EXPECT_EQ(patched.status, 2);
}

// A reader that stops early (list | head) is no failure to report.
TEST(Slips, ClosedPipeEndsQuietly)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "POSIX pipes";
    scratch_dir dir;
    package_bytes_spec many{3000, "H1", "H2", {}};
    for (int k = 0; k < 3000; ++k)
        many.entries.push_back({"entry-" + std::to_string(k), "", "", ""});
    write_file(dir / "p.trn", package_bytes(many));
    run_limits gone;
    gone.output_reader_gone = true;
    for (const char* verb : {"list", "test"}) {
        program_result result = run_companion(untrunker_program(), {verb, "p.trn"}, dir.path(), gone);
        EXPECT_EQ(result.errors, "") << verb;
        EXPECT_EQ(result.status, 3) << verb;
    }
}

// One scheme: 0 success, 1 a negative answer, 2 the command line, 3 I/O.
TEST(Slips, OneExitStatusScheme)
{
    scratch_dir dir;
    write_file(dir / "p.trn", "not a package");
    struct status_case {
        std::function<std::string()> program;
        std::vector<std::string> args;
        int status;
    };
    const std::vector<status_case> cases = {
        {untrunker_program, {"lisst", "p.trn"}, 2},    {patchscript_program, {"chek", "s.txt"}, 2},
        {untrunker_program, {"list", "--bogus", "p.trn"}, 2}, {patchscript_program, {"make", "--bogus", "a", "b"}, 2},
        {untrunker_program, {"test", "p.trn"}, 1},     {patchscript_program, {"check", "missing.txt"}, 3},
        {untrunker_program, {"test", "missing.trn"}, 3}, {patchscript_program, {"make", "missing", "p.trn"}, 3},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(run_companion(c.program(), c.args, dir.path()).status, c.status);
    }
}

} // namespace
