// Injected I/O faults: strace fails one system call at a time (every read,
// write, lseek, close and rename of a representative run, at each position
// in turn, with ENOSPC or EIO) underneath the programs' stdio. Each run must either
// fail with one line naming the failure and a non-zero status, or succeed
// with exactly the right result; it must never crash, never end with status
// 0 and a wrong package, and never report a target patched whose bytes are
// not what the script asked.
#include "support/package_reader.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const strace_program = "/usr/bin/strace";

struct scenario {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::function<void(const scratch_dir&)> lay_out;
    std::vector<std::string> outputs;        // files whose bytes the run decides
    std::vector<std::string> failure_marks;  // one of these names a failure
    std::vector<std::string> expected_calls; // calls the run must make
    bool reports_on_standard_error = false;  // the companions report there
};

struct fault {
    std::string call;
    std::string error;
    int position;
};

// Called after each injected fault with the run's folder, its result and the
// files of the undisturbed run.
using fault_check = std::function<void(const scratch_dir&, const program_result&,
                                       const std::map<std::string, std::string>&)>;

struct outcome_counts {
    int failed_with_one_line = 0;
    int succeeded_exactly = 0;
    int console_lost = 0;
};

std::map<std::string, std::string> file_contents(const scratch_dir& dir, const scenario& s)
{
    std::map<std::string, std::string> contents;
    for (const std::string& name : s.outputs)
        contents[name] = std::filesystem::exists(dir / name) ? read_file(dir / name) : "<missing>";
    return contents;
}

program_result run_traced(const scratch_dir& dir, const scenario& s, const std::vector<std::string>& trace)
{
    std::vector<std::string> args = {"-f", "-qq", "-o", (dir / "strace.log").string()};
    args.insert(args.end(), trace.begin(), trace.end());
    args.push_back(s.program);
    args.insert(args.end(), s.args.begin(), s.args.end());
    return run_program(strace_program, args, dir.path(), {}, s.reports_on_standard_error);
}

// How often the run makes each call, from a trace of an undisturbed run.
std::map<std::string, int> count_calls(const scenario& s)
{
    scratch_dir dir;
    s.lay_out(dir);
    run_traced(dir, s, {"-e", "trace=read,write,writev,pread64,pwrite64,lseek,close,rename"});
    std::map<std::string, int> counts;
    std::istringstream log(read_file(dir / "strace.log"));
    std::regex call_line(R"(^\d+\s+(read|write|writev|pread64|pwrite64|lseek|close|rename)\()");
    std::smatch match;
    for (std::string line; std::getline(log, line);)
        if (std::regex_search(line, match, call_line))
            ++counts[match[1]];
    return counts;
}

// The descriptor of the call that was made to fail.
int injected_descriptor(const scratch_dir& dir)
{
    std::istringstream log(read_file(dir / "strace.log"));
    std::regex injected(R"(^\d+\s+\w+\((\d+),.*\(INJECTED\))");
    std::smatch match;
    for (std::string line; std::getline(log, line);)
        if (std::regex_search(line, match, injected))
            return std::stoi(match[1]);
    return -1;
}

int count_marks(const std::string& output, const std::vector<std::string>& marks)
{
    int found = 0;
    for (const std::string& mark : marks)
        for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1))
            ++found;
    return found;
}

void check_fault(const scenario& s, const fault& f, const program_result& expected,
                 const std::map<std::string, std::string>& expected_files, outcome_counts& counts,
                 const fault_check& extra_check)
{
    SCOPED_TRACE(f.call + " fails with " + f.error + " at call " + std::to_string(f.position));
    scratch_dir dir;
    s.lay_out(dir);
    std::string inject = "inject=" + f.call + ":error=" + f.error + ":when=" + std::to_string(f.position);
    program_result result = run_traced(dir, s, {"-e", "trace=" + f.call, "-e", inject});
    ASSERT_GE(result.status, 0) << "the run did not exit normally";
    int descriptor = injected_descriptor(dir);
    if (descriptor == 1) {
        // The report itself was lost: only the status can tell.
        EXPECT_NE(result.status, 0) << "a lost report ended with status 0";
        ++counts.console_lost;
    } else if (result.status == 0) {
        EXPECT_EQ(result.output, expected.output);
        EXPECT_EQ(file_contents(dir, s), expected_files);
        ++counts.succeeded_exactly;
    } else {
        std::string report = result.output + result.errors;
        EXPECT_EQ(count_marks(report, s.failure_marks), 1) << report;
        ++counts.failed_with_one_line;
    }
    extra_check(dir, result, expected_files);
}

void inject_everywhere(const scenario& s,
                       const fault_check& extra_check)
{
    ASSERT_TRUE(std::filesystem::exists(strace_program)) << "fault injection needs strace (apt-get install strace)";
    scratch_dir baseline_dir;
    s.lay_out(baseline_dir);
    program_result expected = run_program(s.program, s.args, baseline_dir.path(), {}, s.reports_on_standard_error);
    ASSERT_EQ(expected.status, 0);
    std::map<std::string, std::string> expected_files = file_contents(baseline_dir, s);

    std::map<std::string, int> calls = count_calls(s);
    const std::map<std::string, std::vector<std::string>> errors = {
        {"read", {"EIO"}},     {"write", {"ENOSPC", "EIO"}},    {"writev", {"ENOSPC", "EIO"}},
        {"pread64", {"EIO"}},  {"pwrite64", {"ENOSPC", "EIO"}}, {"lseek", {"EIO"}},
        {"close", {"EIO"}},    {"rename", {"EIO"}}};
    for (const std::string& call : s.expected_calls)
        ASSERT_GT(calls[call], 0) << "the run makes no " << call;
    outcome_counts counts;
    int injected = 0;
    std::ostringstream positions;
    for (const auto& [call, error_names] : errors) {
        if (calls[call] > 0)
            positions << " " << call << " " << calls[call] << " x" << error_names.size();
        for (const std::string& error : error_names)
            for (int position = 1; position <= calls[call]; ++position, ++injected)
                check_fault(s, {call, error, position}, expected, expected_files, counts, extra_check);
    }
    std::cout << s.name << ": " << injected << " faults injected (positions:" << positions.str()
              << "): " << counts.failed_with_one_line << " failed with one line, " << counts.succeeded_exactly
              << " succeeded exactly, " << counts.console_lost << " lost the report and ended non-zero\n";
}

void check_trunker(const char* name, const std::string& program, std::vector<std::string> expected_calls)
{
    scenario s{name,
               program,
               {"script.txt"},
               [](const scratch_dir& dir) {
                   write_file(dir / "script.txt", "out.trn\n4\nHeader one\nHeader two\nA x y\n*B\nC\nD\n");
                   write_file(dir / "A", pattern_bytes(300000, 1));
                   write_file(dir / "C", "ten bytes!");
               },
               {"out.trn"},
               {"Error writing TRN file: ", "Error reading script file: ", " could not be read"},
               std::move(expected_calls)};
    inject_everywhere(s, [](const scratch_dir& dir, const program_result& result,
                            const std::map<std::string, std::string>&) {
        // A package reported complete must be whole, whatever else was reported.
        if (result.status == 0 || result.status == 5) {
            read_package package;
            std::string error;
            EXPECT_TRUE(parse_package(read_file(dir / "out.trn"), package, error)) << error;
        }
    });
}

TEST(FaultInjection, TrunkerAtEveryCallPosition)
{
    check_trunker("trunker", TRUNKER_STATIC_PROGRAM, {"read", "write", "writev", "lseek", "close", "rename"});
}

// A write that fails without an error (it wrote nothing, errno untouched)
// is said as such, not given a made-up "Input/output error".
TEST(FaultInjection, AWriteWithoutAReasonIsSaidAsOne)
{
    scratch_dir dir;
    write_file(dir / "script.txt", "out.trn\n1\nH1\nH2\nA x y\n");
    write_file(dir / "A", pattern_bytes(300000, 1));
    program_result result = run_program(strace_program,
        {"-f", "-qq", "-o", (dir / "strace.log").string(), "-e", "trace=writev", "-e", "inject=writev:retval=0:when=1",
         TRUNKER_STATIC_PROGRAM, "script.txt"},
        dir.path());
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("Error writing TRN file: the system gave no reason."), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("Input/output error"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.trn"));
}

TEST(FaultInjection, PortableTrunkerAtEveryCallPosition)
{
    check_trunker("trunker (portable)", TRUNKER_PORTABLE_STATIC_PROGRAM,
                  {"read", "write", "lseek", "close", "rename"});
}

void check_patch(const char* name, const std::string& program, std::vector<std::string> expected_calls)
{
    const std::string t1 = pattern_bytes(10000, 2);
    scenario s{name,
               program,
               {"script.txt"},
               [t1](const scratch_dir& dir) {
                   write_file(dir / "T1", t1);
                   write_file(dir / "T2", "0123456789ABCDEF");
                   write_file(dir / "script.txt",
                              "FILE T1\nCHA 10 AABB\nCHA 2000 CC\nVER 10 aabb\nFILE T2\n"
                              "VER 0 3031\nCHA 10 4142\nVER f 464142\n");
               },
               {"T1", "T2"},
               {"File cannot be written: ", "File cannot be read: ", "Script file cannot be read: "},
               std::move(expected_calls)};
    inject_everywhere(s, [](const scratch_dir& dir, const program_result& result,
                            const std::map<std::string, std::string>& expected_files) {
        for (const char* target : {"T1", "T2"}) {
            if (result.output.find(std::string(target) + "... File successfully patched.") != std::string::npos) {
                EXPECT_EQ(read_file(dir / target), expected_files.at(target)) << target;
            }
        }
    });
}

TEST(FaultInjection, PatchAtEveryCallPosition)
{
    check_patch("patch", PATCH_STATIC_PROGRAM, {"read", "write", "pread64", "pwrite64", "close"});
}

// reverse of a script over a target of three windows: a read of the target
// that fails must refuse the target, not leave its CHA lines out of an undo
// that ends with status 0.
TEST(FaultInjection, PatchscriptReverseAtEveryCallPosition)
{
    const std::string target = pattern_bytes(3 * 1024 * 1024, 5);
    scenario s{"patchscript reverse",
               patchscript_program(),
               {"reverse", "-o", "undo.pat", "script.txt"},
               [target](const scratch_dir& dir) {
                   write_file(dir / "T.BIN", target);
                   write_file(dir / "script.txt", "FILE T.BIN\nCHA 10 AABB\nCHA 200000 CC\nCHA 2ffffe 4142\n");
               },
               {"undo.pat"},
               {"cannot be read", "cannot be written", "error while loading shared libraries"},
               {"read", "pread64", "write"},
               true};
    inject_everywhere(s, [](const scratch_dir& dir, const program_result& result,
                            const std::map<std::string, std::string>&) {
        // -o FILE is written whole or not at all.
        if (result.status != 0) {
            EXPECT_FALSE(std::filesystem::exists(dir / "undo.pat")) << result.output;
        }
    });
}

TEST(FaultInjection, PortablePatchAtEveryCallPosition)
{
    check_patch("patch (portable)", PATCH_PORTABLE_STATIC_PROGRAM, {"read", "write", "lseek", "close"});
}

} // namespace
