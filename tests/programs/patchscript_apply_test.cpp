// patchscript apply and the identity rule: a target is known by the sizes
// and digests make's header records before its VER lines are read; apply
// patches whole or leaves the file as it was; a run stopped part way is
// finished by apply and undone by reverse, from the script alone.
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

program_result patchscript(const scratch_dir& dir, const std::vector<std::string>& args, run_limits limits = {})
{
    limits.binary_console = true;
    return run_program(patchscript_program(), args, dir.path(), limits, true);
}

program_result patch(const scratch_dir& dir, const std::string& script)
{
    return run_program(patch_program(), {script}, dir.path());
}

// An original, its result (changes spread over it and 40 bytes added at
// the end), a third build that shares every byte the script verifies but
// one elsewhere, and make's script between the first two, named T.
struct fixture {
    std::string original;
    std::string result;
    std::string third;
    std::string script;
    std::vector<std::string> change_lines;  // the script's CHA lines, in order
};

fixture make_fixture(const scratch_dir& dir)
{
    fixture made;
    made.original = pattern_bytes(30000, 5);
    made.result = made.original;
    std::mt19937 random(7);
    for (std::size_t at = 100; at < 29000; at += 700 + random() % 300)
        for (std::size_t k = 0; k < 1 + random() % 200; ++k)
            made.result[at + k] = static_cast<char>(made.result[at + k] ^ 0x5A);
    made.result += pattern_bytes(40, 6);
    made.third = made.original;
    made.third[50] = static_cast<char>(made.third[50] ^ 1);  // where the script neither verifies nor changes
    write_file(dir / "orig.bin", made.original);
    write_file(dir / "mod.bin", made.result);
    program_result script = patchscript(dir, {"make", "--name", "T", "orig.bin", "mod.bin"});
    EXPECT_EQ(script.status, 0) << script.errors;
    made.script = script.output;
    write_file(dir / "fix.pat", made.script);
    for (std::size_t at = 0; (at = made.script.find("\nCHA ", at)) != std::string::npos; ++at)
        made.change_lines.push_back(made.script.substr(at + 1, made.script.find('\n', at + 1) - at));
    return made;
}

// The state a run of patch killed after its first count changed lines leaves.
std::string stopped_after(const scratch_dir& dir, const fixture& made, std::size_t count)
{
    write_file(dir / "T", made.original);
    std::string part = "FILE T\n";
    for (std::size_t k = 0; k < count; ++k)
        part += made.change_lines[k];
    write_file(dir / "part.pat", part);
    EXPECT_EQ(patch(dir, "part.pat").output, "T... File successfully patched.\n");
    return read_file(dir / "T");
}

TEST(PatchscriptIdentity, TheTargetIsKnownByItsDigests)
{
    scratch_dir dir;
    fixture made = make_fixture(dir);
    ASSERT_GT(made.change_lines.size(), 10u);
    const std::string header_end = made.script.substr(made.script.find("FILE "));
    write_file(dir / "bare.pat", header_end);  // no header lines: the VER lines alone decide
    const std::string not_the_file =
        "T: not the file this script was made for: it is 30000 bytes, SHA-256 ";
    struct identity_case {
        const char* title;
        std::string target;
        std::vector<std::string> args;
        std::string output;  // its start
        int status;
    };
    const std::vector<identity_case> cases = {
        {"the original", made.original, {"check", "fix.pat"}, "T: applies\n", 0},
        {"the result", made.result, {"check", "fix.pat"}, "T: already applied\n", 1},
        {"a third build whose VER bytes match", made.third, {"check", "fix.pat"}, not_the_file, 1},
        {"a third build, the comparison skipped", made.third, {"check", "--skip-identity", "fix.pat"},
         "T: applies\n", 0},
        {"a third build, no header lines", made.third, {"check", "bare.pat"}, "T: applies\n", 0},
        {"a run stopped after one line", "", {"check", "fix.pat"}, "T: partly applied: ", 1},
    };
    for (const identity_case& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.target.empty())
            stopped_after(dir, made, 1);
        else
            write_file(dir / "T", c.target);
        program_result checked = patchscript(dir, c.args);
        EXPECT_EQ(checked.output.substr(0, c.output.size()), c.output) << checked.output;
        EXPECT_EQ(checked.status, c.status);
    }
}

// apply over every state a target can be in: what it prints, its status,
// and the file afterwards.
TEST(PatchscriptApply, EveryStateOfATarget)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "permission bits";
    scratch_dir dir;
    fixture made = make_fixture(dir);
    struct apply_case {
        const char* title;
        std::function<void()> lay_out;
        std::string output;  // its start
        int status;
        std::string after;  // T afterwards; "" for no T
        bool as_ordinary_user = false;
        std::uint64_t file_size_limit = 0;  // a write past it fails (EFBIG)
    };
    auto target = [&](const std::string& bytes) { return [&dir, bytes] { write_file(dir / "T", bytes); }; };
    const std::vector<apply_case> cases = {
        {"applies", target(made.original), "T: patched\n", 0, made.result},
        {"already applied", target(made.result), "T: already applied\n", 1, made.result},
        {"partly applied", [&] { stopped_after(dir, made, made.change_lines.size() / 2); },
         "T: patched (it was partly applied)\n", 0, made.result},
        {"the wrong file", target(made.third), "T: not the file this script was made for: ", 1, made.third},
        {"missing", [&] { std::filesystem::remove(dir / "T"); }, "T: cannot be opened\n", 3, ""},
        {"read-only", [&] {
             write_file(dir / "T", made.original);
             std::filesystem::permissions(dir / "T", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
         },
         "T: cannot be opened\n", 3, made.original, true},
        {"a write that fails half way is put back", target(made.original),
         "T: cannot be written: File too large; it is as it was\n", 3, made.original, false, 30000},
    };
    for (const apply_case& c : cases) {
        SCOPED_TRACE(c.title);
        std::error_code ignored;
        std::filesystem::remove(dir / "T", ignored);
        c.lay_out();
        run_limits limits;
        limits.file_size_limit = c.file_size_limit;
        if (c.as_ordinary_user) {
            std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
            if (std::string why = ordinary_user_cannot_enter(dir.path()); !why.empty()) {
                std::cout << "[ SKIPPED  ] " << c.title << ": " << why << "\n";
                continue;
            }
            limits.as_ordinary_user = true;
        }
        program_result applied = patchscript(dir, {"apply", "fix.pat"}, limits);
        EXPECT_EQ(applied.output.substr(0, c.output.size()), c.output) << applied.output << applied.errors;
        EXPECT_EQ(applied.status, c.status);
        if (c.after.empty()) {
            EXPECT_FALSE(std::filesystem::exists(dir / "T"));
        } else {
            EXPECT_TRUE(read_file(dir / "T") == c.after) << "T is not as it should be";
        }
    }
}

// After a run killed part way (the state of the first k changed lines),
// the script alone is enough: check says partly applied, apply finishes to
// the exact result, and reverse writes the undo back to the exact original.
TEST(PatchscriptApply, RecoversFromAStoppedRun)
{
    scratch_dir dir;
    fixture made = make_fixture(dir);
    const std::size_t lines = made.change_lines.size();
    for (std::size_t stopped : {std::size_t{1}, lines / 2, lines - 1}) {
        SCOPED_TRACE("stopped after " + std::to_string(stopped) + " of " + std::to_string(lines) + " lines");
        const std::string half = stopped_after(dir, made, stopped);
        program_result checked = patchscript(dir, {"check", "fix.pat"});
        EXPECT_EQ(checked.output.rfind("T: partly applied: ", 0), 0u) << checked.output;

        program_result applied = patchscript(dir, {"apply", "fix.pat"});
        EXPECT_EQ(applied.output, "T: patched (it was partly applied)\n") << applied.errors;
        EXPECT_EQ(applied.status, 0);
        EXPECT_TRUE(read_file(dir / "T") == made.result) << "apply did not finish to the result";

        write_file(dir / "T", half);
        program_result reversed = patchscript(dir, {"reverse", "fix.pat"});
        EXPECT_EQ(reversed.status, 0) << reversed.errors;
        write_file(dir / "undo.pat", reversed.output);
        EXPECT_EQ(patch(dir, "undo.pat").output, "T... File successfully patched.\n");
        EXPECT_TRUE(read_file(dir / "T") == made.original) << "the undo did not give the original";
    }
}

} // namespace
