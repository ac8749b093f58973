// A fix kit applied under injected faults and kills: strace fails each
// write, fsync and rename of a run in turn (ENOSPC, EIO), and kills the run
// (SIGKILL) at each of them. A failed run must end with one line, status 3
// and the folder exactly as it was; a killed one must leave a folder that
// apply run again turns into the modified folder, and the undo kit into the
// original, byte for byte, with nothing left beside.
#include "support/package_bytes.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tree = file_tree;

const char* const strace_program = "/usr/bin/strace";

std::string entry_list(const tree& files)
{
    std::string text;
    for (const auto& [path, bytes] : files)
        text += " " + path + "(" + std::to_string(bytes.size()) + ")";
    return text;
}

package_entry_bytes entry(const std::string& name, const std::string& data)
{
    return {name, "", "", data};
}

std::string package(std::vector<package_entry_bytes> entries)
{
    package_bytes_spec spec;
    spec.entries = std::move(entries);
    spec.declared = static_cast<std::uint32_t>(spec.entries.size());
    return package_bytes(spec);
}

program_result patchscript(const fs::path& dir, const std::vector<std::string>& args)
{
    return run_companion(patchscript_program(), args, dir);
}

program_result traced_apply(const fs::path& dir, const std::string& inject,
                            const std::vector<std::string>& members = {"fix.kit"})
{
    std::vector<std::string> args = {"-f", "-qq", "-o", (dir / "strace.log").string(), "-e",
                                     "trace=write,writev,pwrite64,copy_file_range,ftruncate,fsync,rename,unlink"};
    if (!inject.empty())
        args.insert(args.end(), {"-e", inject});
    args.insert(args.end(), {patchscript_program(), "apply", "-C", "game"});
    args.insert(args.end(), members.begin(), members.end());
    return run_companion(strace_program, args, dir);
}

std::map<std::string, int> count_calls(const fs::path& dir)
{
    std::map<std::string, int> counts;
    std::istringstream log(read_file(dir / "strace.log"));
    std::regex call_line(R"(^\d+\s+(write|writev|pwrite64|copy_file_range|ftruncate|fsync|rename|unlink)\()");
    std::smatch match;
    for (std::string line; std::getline(log, line);)
        if (std::regex_search(line, match, call_line))
            ++counts[match[1]];
    return counts;
}

// The call made to fail wrote the report to standard output: the folder
// is then the result, and the status alone tells the report was lost.
bool console_write_failed(const fs::path& dir)
{
    std::istringstream log(read_file(dir / "strace.log"));
    std::regex injected(R"(^\d+\s+write\(1,.*\(INJECTED\))");
    for (std::string line; std::getline(log, line);)
        if (std::regex_search(line, injected))
            return true;
    return false;
}

TEST(KitFaults, EveryWriteRenameAndKillLeavesAWayBack)
{
    ASSERT_TRUE(fs::exists(strace_program)) << "fault injection needs strace (apt-get install strace)";
    const std::string exe = pattern_bytes(300000, 1);
    const std::string a = pattern_bytes(70000, 2);
    const tree original = {{"GAME.EXE", exe}, {"DATA/GAME.TRN", package({entry("A.DAT", a), entry("B.DAT", "b")})},
                           {"OLD.TXT", "old"}, {"SHORT.TXT", "a long line"}};
    std::string patched = exe;
    patched[123456] = 'x';
    const tree modified = {{"GAME.EXE", patched + "grown"},
                           {"DATA/GAME.TRN", package({entry("A.DAT", pattern_bytes(50000, 3)), entry("C.DAT", "c")})},
                           {"NEW/NEW.TXT", "new"}, {"SHORT.TXT", "short"}};
    // A kit of one build, and the second build of a kit of two: the run is
    // the build's own either way.
    for (bool several : {false, true}) {
        SCOPED_TRACE(several ? "the second build of a kit of two" : "a kit of one build");
        scratch_dir dir;
        write_tree(dir / "orig", original);
        write_tree(dir / "mod", modified);
        std::vector<std::string> make = {"make", "--kit", "fix.kit"};
        if (several) {
            tree other = original;
            other["GAME.EXE"] = pattern_bytes(300001, 4);
            tree other_fixed = other;
            other_fixed["GAME.EXE"][10] = 'y';
            write_tree(dir / "other", other);
            write_tree(dir / "other.mod", other_fixed);
            make.insert(make.end(), {"other", "other.mod"});
        }
        make.insert(make.end(), {"orig", "mod"});
        ASSERT_EQ(patchscript(dir.path(), make).status, 0);
        ASSERT_EQ(patchscript(dir.path(), {"reverse", "--kit", "undo.kit", "fix.kit"}).status, 0);

        write_tree(dir / "game", original);
        ASSERT_EQ(traced_apply(dir.path(), "").status, 0);
        ASSERT_EQ(read_tree(dir / "game"), modified);
        std::map<std::string, int> calls = count_calls(dir.path());
        for (const char* call : {"write", "fsync", "rename", "unlink"})
            ASSERT_GT(calls[call], 0) << "the run makes no " << call;

        int failed = 0;
        int killed = 0;
        for (const auto& [call, count] : calls) {
            for (int position = 1; position <= count; ++position) {
                for (const char* fault : {"error=ENOSPC", "error=EIO", "signal=SIGKILL"}) {
                    if (call == "unlink" && std::string(fault) != "signal=SIGKILL")
                        continue;  // a file that cannot be removed is reported, the run done
                    SCOPED_TRACE(call + " at call " + std::to_string(position) + ": " + fault);
                    fs::remove_all(dir / "game");
                    write_tree(dir / "game", original);
                    program_result run =
                        traced_apply(dir.path(), "inject=" + call + ":" + fault + ":when=" + std::to_string(position));
                    tree after = read_tree(dir / "game");
                    if (std::string(fault) != "signal=SIGKILL") {
                        if (run.status == 0) {
                            EXPECT_EQ(after, modified);
                            continue;
                        }
                        EXPECT_EQ(run.status, 3) << run.output << run.errors;
                        if (console_write_failed(dir.path())) {
                            EXPECT_TRUE(after == modified) << "only the report was lost" << entry_list(after);
                            continue;
                        }
                        EXPECT_TRUE(after == original) << entry_list(after);
                        ++failed;
                        continue;
                    }
                    ++killed;
                    fs::remove_all(dir / "stopped");
                    fs::copy(dir / "game", dir / "stopped", fs::copy_options::recursive);
                    program_result checked = patchscript(dir.path(), {"check", "-C", "game", "fix.kit"});
                    EXPECT_TRUE(checked.status == 0 || checked.status == 1) << checked.output << checked.errors;
                    program_result finished = patchscript(dir.path(), {"apply", "-C", "game", "fix.kit"});
                    EXPECT_EQ(finished.status, 0) << finished.output << finished.errors;
                    after = read_tree(dir / "game");
                    EXPECT_TRUE(after == modified) << entry_list(after);
                    program_result undone = patchscript(dir.path(), {"apply", "-C", "stopped", "undo.kit"});
                    EXPECT_EQ(undone.status, 0) << undone.output << undone.errors;
                    after = read_tree(dir / "stopped");
                    EXPECT_TRUE(after == original) << entry_list(after);
                }
            }
        }
        std::cout << "kit apply (calls:";
        for (const auto& [call, count] : calls)
            std::cout << " " << call << " " << count;
        std::cout << "): " << failed << " runs failed and left the folder as it was, " << killed
                  << " runs killed and then finished or undone\n";
    }
}

// A stack of a kit and two scripts made independently for one build: a
// failure leaves the folder as it was, and a killed run is finished by
// applying the stack again.
TEST(KitFaults, StackUnderFaultsAndKills)
{
    ASSERT_TRUE(fs::exists(strace_program)) << "fault injection needs strace (apt-get install strace)";
    const std::string exe = pattern_bytes(200000, 1);
    const std::string a = pattern_bytes(70000, 2);
    const tree original = {{"GAME.EXE", exe}, {"GAME.TRN", package({entry("A.DAT", a), entry("B.DAT", "b")})}};
    std::string one = exe;
    one[100] = '1';
    std::string two = exe;
    two[150000] = '2';
    std::string both = one;
    both[150000] = '2';
    const tree kit_result = {{"GAME.EXE", exe}, {"GAME.TRN", package({entry("A.DAT", a), entry("B.DAT", "new b")})}};
    const tree modified = {{"GAME.EXE", both}, {"GAME.TRN", kit_result.at("GAME.TRN")}};
    scratch_dir dir;
    write_tree(dir / "orig", original);
    write_tree(dir / "mod", kit_result);
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    write_tree(dir / "pair", {{"base", exe}, {"one", one}, {"two", two}});
    for (const char* name : {"one", "two"}) {
        program_result made = patchscript(dir.path(), {"make", "--name", "GAME.EXE", "pair/base", std::string("pair/") + name});
        ASSERT_EQ(made.status, 0);
        write_file(dir / (std::string(name) + ".pat"), made.output);
    }
    const std::vector<std::string> stack = {"fix.kit", "one.pat", "two.pat"};
    std::vector<std::string> apply = {"apply", "-C", "game"};
    apply.insert(apply.end(), stack.begin(), stack.end());

    write_tree(dir / "game", original);
    ASSERT_EQ(traced_apply(dir.path(), "", stack).status, 0);
    ASSERT_EQ(read_tree(dir / "game"), modified);
    std::map<std::string, int> calls = count_calls(dir.path());
    int failed = 0;
    int killed = 0;
    for (const auto& [call, count] : calls) {
        for (int position = 1; position <= count; ++position) {
            for (const char* fault : {"error=ENOSPC", "signal=SIGKILL"}) {
                if (call == "unlink" && std::string(fault) != "signal=SIGKILL")
                    continue;
                SCOPED_TRACE(call + " at call " + std::to_string(position) + ": " + fault);
                fs::remove_all(dir / "game");
                write_tree(dir / "game", original);
                program_result run =
                    traced_apply(dir.path(), "inject=" + call + ":" + fault + ":when=" + std::to_string(position), stack);
                tree after = read_tree(dir / "game");
                if (std::string(fault) != "signal=SIGKILL") {
                    if (run.status == 0 || console_write_failed(dir.path())) {
                        EXPECT_TRUE(after == modified) << entry_list(after);
                        continue;
                    }
                    EXPECT_EQ(run.status, 3) << run.output << run.errors;
                    EXPECT_TRUE(after == original) << entry_list(after);
                    ++failed;
                    continue;
                }
                ++killed;
                program_result finished = patchscript(dir.path(), apply);
                EXPECT_EQ(finished.status, 0) << finished.output << finished.errors;
                after = read_tree(dir / "game");
                EXPECT_TRUE(after == modified) << entry_list(after);
            }
        }
    }
    std::cout << "stack apply: " << failed << " runs failed and left the folder as it was, " << killed
              << " runs killed and then finished\n";
}

} // namespace
