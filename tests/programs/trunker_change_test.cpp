// trunker --update and --delete: the entries named change, and every other
// entry keeps its bytes exactly, texts and data, in its order; the package
// changes whole or not at all.
#include "support/package_bytes.h"
#include "support/package_reader.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string banner = "\nTrunker 1.0 -=- TRN package builder\n\n";

struct input {
    std::string name;  // stored as written, and the input file's path
    std::string text2;
    std::string text3;
    std::size_t size;
};

const std::vector<input> inputs = {
    {"FIRST.BIN", "first", "entry", 100},    {"EDGE/FULL.BIN", "one", "block", 8184},
    {"EDGE/OVER.BIN", "block", "and-one", 8185}, {"Data/Mixed.Txt", "mixed", "case", 50},
    {"MIDDLE.TXT", "middle", "entry", 300},  {"LAST.BIN", "last", "entry", 20000},
};

// The package trunker builds of inputs, in dir.
std::string build_package(const scratch_dir& dir)
{
    std::filesystem::create_directories(dir / "EDGE");
    std::filesystem::create_directories(dir / "Data");
    std::string script = "p.trn\n" + std::to_string(inputs.size()) + "\nGame\nv1\n";
    unsigned seed = 1;
    for (const input& entry : inputs) {
        write_file(dir / entry.name, pattern_bytes(entry.size, seed++));
        script += entry.name + " " + entry.text2 + " " + entry.text3 + "\n";
    }
    write_file(dir / "script.txt", script);
    EXPECT_EQ(run_program(trunker_program(), {"script.txt"}, dir.path()).status, 0);
    return read_file(dir / "p.trn");
}

read_package parsed(const std::string& bytes)
{
    read_package package;
    std::string error;
    EXPECT_TRUE(parse_package(bytes, package, error)) << error;
    return package;
}

// The bytes of entry k's record: its texts and its data part as they lie.
std::string record_of(const std::string& bytes, const read_package& package, std::size_t k)
{
    std::size_t end = k + 1 < package.entries.size() ? package.entries[k + 1].offset : bytes.size();
    return bytes.substr(package.entries[k].offset, end - package.entries[k].offset);
}

struct change_case {
    const char* title;
    std::vector<std::string> args;         // after the program
    std::vector<std::string> new_files;    // written with new data before the run
    std::vector<std::string> names;        // the names of the changed package, in order
    std::set<std::string> changed;         // entries whose record changes
    std::string output;                    // after the banner
};

TEST(TrunkerChange, OnlyTheNamedEntriesChange)
{
    const std::vector<std::string> all = {"FIRST.BIN", "EDGE/FULL.BIN", "EDGE/OVER.BIN", "Data/Mixed.Txt",
                                          "MIDDLE.TXT", "LAST.BIN"};
    const std::vector<change_case> cases = {
        {"the first entry", {"--update", "p.trn", "FIRST.BIN"}, {"FIRST.BIN"}, all, {"FIRST.BIN"},
         "Replacing FIRST.BIN from FIRST.BIN.\nTRN file p.trn: 6 entries.\n"},
        {"a middle entry", {"--update", "p.trn", "MIDDLE.TXT"}, {"MIDDLE.TXT"}, all, {"MIDDLE.TXT"},
         "Replacing MIDDLE.TXT from MIDDLE.TXT.\nTRN file p.trn: 6 entries.\n"},
        {"the last entry", {"--update", "p.trn", "LAST.BIN"}, {"LAST.BIN"}, all, {"LAST.BIN"},
         "Replacing LAST.BIN from LAST.BIN.\nTRN file p.trn: 6 entries.\n"},
        {"entries at the block edge", {"--update", "p.trn", "EDGE"}, {"EDGE/FULL.BIN", "EDGE/OVER.BIN"}, all,
         {"EDGE/FULL.BIN", "EDGE/OVER.BIN"},
         "Replacing EDGE/FULL.BIN from EDGE/FULL.BIN.\nReplacing EDGE/OVER.BIN from EDGE/OVER.BIN.\n"
         "TRN file p.trn: 6 entries.\n"},
        {"a name DOS matches", {"--update", "p.trn", "DATA/MIXED.TXT"}, {"DATA/MIXED.TXT"}, all, {"Data/Mixed.Txt"},
         "Replacing Data/Mixed.Txt from DATA/MIXED.TXT.\nTRN file p.trn: 6 entries.\n"},
        {"an entry added", {"--update", "p.trn", "NEW.TXT"}, {"NEW.TXT"},
         {"FIRST.BIN", "EDGE/FULL.BIN", "EDGE/OVER.BIN", "Data/Mixed.Txt", "MIDDLE.TXT", "LAST.BIN", "NEW.TXT"}, {},
         "Adding NEW.TXT.\nTRN file p.trn: 7 entries.\n"},
        {"a delete", {"--delete", "p.trn", "middle.txt"}, {},
         {"FIRST.BIN", "EDGE/FULL.BIN", "EDGE/OVER.BIN", "Data/Mixed.Txt", "LAST.BIN"}, {},
         "Deleting MIDDLE.TXT.\nTRN file p.trn: 5 entries.\n"},
        {"a delete of a folder and a pattern", {"--delete", "p.trn", "edge", "*.BIN"}, {},
         {"Data/Mixed.Txt", "MIDDLE.TXT"}, {},
         "Deleting FIRST.BIN.\nDeleting EDGE/FULL.BIN.\nDeleting EDGE/OVER.BIN.\nDeleting LAST.BIN.\n"
         "TRN file p.trn: 2 entries.\n"},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        const std::string before = build_package(dir);
        const read_package old_package = parsed(before);
        unsigned seed = 100;
        for (const std::string& name : c.new_files) {
            std::filesystem::create_directories((dir / name).parent_path());
            write_file(dir / name, pattern_bytes(9000 + seed, seed));
            ++seed;
        }
        program_result result = run_program(trunker_program(), c.args, dir.path());
        EXPECT_EQ(result.output, banner + c.output);
        EXPECT_EQ(result.status, 0);
        const std::string after = read_file(dir / "p.trn");
        const read_package new_package = parsed(after);
        std::vector<std::string> names;
        for (const read_entry& entry : new_package.entries)
            names.push_back(entry.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(new_package.text1, "Game");
        EXPECT_EQ(new_package.text2, "v1");
        // No slots were reserved beyond the entries: none are after.
        EXPECT_EQ(new_package.declared_count, c.names.size());
        for (std::size_t k = 0; k < new_package.entries.size(); ++k) {
            const read_entry& entry = new_package.entries[k];
            SCOPED_TRACE(entry.name);
            std::size_t old = 0;
            while (old < old_package.entries.size() && old_package.entries[old].name != entry.name)
                ++old;
            if (old == old_package.entries.size()) {
                EXPECT_EQ(entry.data, read_file(dir / entry.name));  // added
                EXPECT_EQ(entry.text2 + entry.text3, "");
            } else if (c.changed.count(entry.name) != 0) {
                EXPECT_EQ(entry.text2, old_package.entries[old].text2);
                EXPECT_EQ(entry.text3, old_package.entries[old].text3);
                EXPECT_NE(entry.data, old_package.entries[old].data);
            } else {
                EXPECT_TRUE(record_of(after, new_package, k) == record_of(before, old_package, old))
                    << "an untouched entry's bytes changed";
            }
        }
    }
}

// What would cross a limit, name nothing, or meet a damaged package, a dry
// run and a full disk: the old package stays as it was, and no file is
// left beside it.
TEST(TrunkerChange, RefusalsKeepTheOldPackage)
{
    struct refusal_case {
        const char* title;
        std::vector<std::string> args;
        int status;
        std::string output;  // after the banner; "" where not compared
        std::uint64_t file_size_limit;
        bool damage;
    };
    const std::vector<refusal_case> cases = {
        {"a NAME that matches nothing", {"--delete", "p.trn", "FIRST.BIN", "NOTHING"}, 2,
         "Cannot delete NOTHING: no entry or folder of this name. Nothing was changed.\n", 0, false},
        {"a dry run", {"--update", "p.trn", "FIRST.BIN", "NEW.TXT", "--dry-run"}, 0,
         "Would replace FIRST.BIN from FIRST.BIN.\nWould add NEW.TXT.\nNothing was changed (--dry-run).\n", 0, false},
        {"a package past 4 GiB", {"--update", "p.trn", "HUGE.BIN"}, 7,
         "TRN file would pass the 4 GiB limit: it is left as it was.\n", 0, false},
        {"a damaged package", {"--update", "p.trn", "FIRST.BIN"}, 2,
         "TRN file p.trn is damaged, and is left as it is: byte 37109, header: 1 byte follows the last entry.\n", 0,
         true},
        {"a full disk", {"--update", "p.trn", "FIRST.BIN"}, 6, "", 20000, false},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.file_size_limit != 0 && testing_windows_programs())
            continue;
        scratch_dir dir;
        std::string before = build_package(dir);
        if (c.damage) {
            before += "x";
            write_file(dir / "p.trn", before);
        }
        write_file(dir / "FIRST.BIN", "new data");
        write_file(dir / "NEW.TXT", "new entry");
        {
            // A sparse file of 4 GiB: its length alone refuses it.
            std::FILE* huge = std::fopen((dir / "HUGE.BIN").string().c_str(), "wb");
            ASSERT_NE(huge, nullptr);
            std::fclose(huge);
            std::filesystem::resize_file(dir / "HUGE.BIN", 0x100000000ull);
        }
        std::size_t files_before = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            files_before += entry.is_regular_file() ? 1 : 0;
        run_limits limits;
        limits.file_size_limit = c.file_size_limit;
        program_result result = run_program(trunker_program(), c.args, dir.path(), limits);
        EXPECT_EQ(result.status, c.status);
        if (!c.output.empty()) {
            EXPECT_EQ(result.output, banner + c.output);
        }
        EXPECT_TRUE(read_file(dir / "p.trn") == before) << "the package changed";
        std::size_t files_after = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            files_after += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files_after, files_before) << "a file was left beside the package";
    }
}

// 65,535 entries are all a package counts: one more is refused.
TEST(TrunkerChange, AnUpdatePastTheEntryLimitIsRefused)
{
    scratch_dir dir;
    package_bytes_spec spec;
    spec.declared = 65535;
    for (int k = 0; k < 65535; ++k)
        spec.entries.push_back({"E", "", "", ""});
    const std::string before = package_bytes(spec);
    write_file(dir / "p.trn", before);
    write_file(dir / "ONE.MORE", "x");
    program_result result = run_program(trunker_program(), {"--update", "p.trn", "ONE.MORE"}, dir.path());
    EXPECT_EQ(result.output, banner + "TRN file would pass 65,535 entries: it is left as it was.\n");
    EXPECT_EQ(result.status, 7);
    EXPECT_TRUE(read_file(dir / "p.trn") == before);
}

// The slips of a user new to --update: the folder "." (names begin with
// ./), a file that is no package, a package that is not there yet.
TEST(TrunkerChange, SlipsUsersMake)
{
    scratch_dir dir;
    const std::string before = build_package(dir);
    write_file(dir / "FIRST.BIN", "new data");
    program_result dot = run_program(trunker_program(), {"--update", "p.trn", "./FIRST.BIN", "--dry-run"}, dir.path());
    EXPECT_EQ(dot.output, banner + "Would replace FIRST.BIN from ./FIRST.BIN.\nNothing was changed (--dry-run).\n");
    program_result not_a_package = run_program(trunker_program(), {"--update", "script.txt", "FIRST.BIN"}, dir.path());
    EXPECT_EQ(not_a_package.output, banner + "TRN file script.txt is not a TRN file, and is left as it is.\n");
    EXPECT_EQ(not_a_package.status, 2);
    program_result missing = run_program(trunker_program(), {"--update", "new.trn", "FIRST.BIN"}, dir.path());
    EXPECT_EQ(missing.output,
              banner + "Error opening TRN file new.trn: No such file or directory (--create makes a new one).\n");
    EXPECT_EQ(missing.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.trn"));
    EXPECT_TRUE(read_file(dir / "p.trn") == before);
}

// --update replaces an entry only where its file holds other bytes, and
// says how many it left as they were; where nothing would change, the
// package is not written at all.
TEST(TrunkerChange, UpdateReplacesOnlyWhatDiffers)
{
    struct differ_case {
        const char* title;
        std::string name;          // the entry and its file
        std::size_t changed_byte;  // flipped in the file; SIZE_MAX for none
        int size_change;           // bytes added (1) or cut (-1) at the end
    };
    const differ_case cases[] = {
        {"the same bytes", "FIRST.BIN", SIZE_MAX, 0},
        {"the same size, the last byte differs", "FIRST.BIN", 99, 0},
        {"the same size, the first byte differs", "FIRST.BIN", 0, 0},
        {"one byte more", "FIRST.BIN", SIZE_MAX, 1},
        {"one byte less", "FIRST.BIN", SIZE_MAX, -1},
        {"past a block edge, the last byte differs", "EDGE/OVER.BIN", 8184, 0},
        {"a block of its own, the same bytes", "EDGE/FULL.BIN", SIZE_MAX, 0},
    };
    for (const differ_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        const std::string before = build_package(dir);
        std::string data = read_file(dir / c.name);
        if (c.changed_byte != SIZE_MAX)
            data[c.changed_byte] = static_cast<char>(data[c.changed_byte] ^ 0x5A);
        if (c.size_change > 0)
            data += 'x';
        else if (c.size_change < 0)
            data.pop_back();
        write_file(dir / c.name, data);
        bool same = c.changed_byte == SIZE_MAX && c.size_change == 0;
        // LAST.BIN, named too, holds its entry's bytes in every case.
        program_result result = run_program(trunker_program(), {"--update", "p.trn", c.name, "LAST.BIN"}, dir.path());
        EXPECT_EQ(result.output,
                  banner + (same ? "Leaving 2 entries as they are: their files hold the same bytes.\n"
                                   "TRN file p.trn is left as it is: nothing in it would change.\n"
                                 : "Leaving 1 entry as it is: its file holds the same bytes.\nReplacing " + c.name +
                                       " from " + c.name + ".\nTRN file p.trn: 6 entries.\n"));
        EXPECT_EQ(result.status, 0);
        const std::string after = read_file(dir / "p.trn");
        EXPECT_EQ(after == before, same);
        const read_package changed = parsed(after);
        for (const read_entry& entry : changed.entries) {
            if (entry.name == c.name) {
                EXPECT_TRUE(entry.data == data);
            }
        }
    }
}

// After a delete the package's table holds no slot of the entries deleted,
// so the build script untrunker writes of it counts its entries, and the
// documented round trip rebuilds it with status 0; slots the package
// reserved of its own stay reserved, and untrunker script says what
// trunker will say of them.
TEST(TrunkerChange, TheRoundTripAfterADelete)
{
    struct slots_case {
        const char* title;
        std::uint32_t declared;  // of the package before the delete
        std::uint32_t declared_after;
        int rebuild_status;
        std::string script_note;  // on untrunker's standard error
    };
    const slots_case cases[] = {
        {"no slot reserved", 3, 2, 0, ""},
        {"two slots reserved", 5, 4, 3,
         "untrunker: p.trn: its table has 4 slots for 2 entries, and so has the script's count line: trunker run on "
         "it says \"Number of files specified in script is not correct.\" and ends with status 3, and builds the "
         "package byte for byte all the same\n"},
    };
    for (const slots_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        write_file(dir / "p.trn", package_bytes({c.declared, "Game", "v1",
                                                 {{"KEEP.ONE", "a", "b", "one"},
                                                  {"GONE.BIN", "", "", pattern_bytes(9000, 1)},
                                                  {"KEEP.TWO", "", "", ""}}}));
        ASSERT_EQ(run_program(trunker_program(), {"--delete", "p.trn", "GONE.BIN"}, dir.path()).status, 0);
        const std::string deleted = read_file(dir / "p.trn");
        EXPECT_EQ(parsed(deleted).declared_count, c.declared_after);
        program_result script = run_companion(untrunker_program(), {"script", "p.trn"}, dir.path());
        EXPECT_EQ(script.status, 0);
        EXPECT_EQ(script.errors, c.script_note);
        std::filesystem::create_directories(dir / "out");
        write_file(dir / "out" / "KEEP.ONE", "one");
        write_file(dir / "rebuild.txt", script.output);
        program_result rebuilt = run_program(trunker_program(), {"../rebuild.txt"}, dir / "out");
        EXPECT_EQ(rebuilt.status, c.rebuild_status) << rebuilt.output;
        EXPECT_TRUE(read_file(dir / "out" / "p.trn") == deleted) << "not rebuilt byte for byte";
    }
}

// --update of files a package cannot hold: refused by name with the way
// out, or with --skip-unstorable left out, counted, with status 8, as
// --create does.
TEST(TrunkerChange, UpdateLeavesOutWhatNoEntryCanHold)
{
    struct skip_case {
        bool skip;
        int status;
        std::string output;  // after the banner
        std::string errors;
    };
    const skip_case cases[] = {
        {false, 2,
         "Cannot store bad name.txt: the name holds a blank or a tab, which separate fields.\n"
         "Nothing was changed: --skip-unstorable leaves out what a package cannot hold.\n",
         ""},
        {true, 8,
         "Replacing FIRST.BIN from FIRST.BIN.\nTRN file p.trn: 6 entries.\n"
         "Left out 1 file that a package cannot hold (named on standard error).\n",
         "trunker: leaving out bad name.txt: the name holds a blank or a tab, which separate fields\n"},
    };
    for (const skip_case& c : cases) {
        SCOPED_TRACE(c.skip);
        scratch_dir dir;
        const std::string before = build_package(dir);
        write_file(dir / "FIRST.BIN", "new data");
        write_file(dir / "bad name.txt", "a blank in the name");
        std::vector<std::string> args = {"--update", "p.trn", "FIRST.BIN", "bad name.txt"};
        if (c.skip)
            args.push_back("--skip-unstorable");
        program_result result = run_program(trunker_program(), args, dir.path(), {}, true);
        EXPECT_EQ(result.output, banner + c.output);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(read_file(dir / "p.trn") == before, !c.skip);
    }
}

// The process strace stopped (its log at log_path says so), once it has;
// -1 when none stopped within ten seconds. log gets what the log holds.
int stopped_under_strace(const std::filesystem::path& log_path, std::string& log)
{
    std::smatch stopped;
    const std::regex stop_line(R"((\d+) +--- stopped by SIGSTOP ---)");
    for (int wait = 0; wait < 1000; ++wait) {
        log = std::filesystem::exists(log_path) ? read_file(log_path) : "";
        if (std::regex_search(log, stopped, stop_line))
            return std::stoi(stopped[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Two changes of one package that overlap: the run that read the package
// first stops (strace, SIGSTOP) just before it would rename its new package
// over the old one, while another change runs whole. The stopped run then
// finds the package changed and replaces nothing: the other change stays.
TEST(TrunkerChange, AChangeMadeMeanwhileIsNeverLost)
{
    const char* const strace = "/usr/bin/strace";
    if (testing_windows_programs() || std::getenv("TEST_PROGRAM_LAUNCHER") != nullptr)
        GTEST_SKIP() << "stops the program under strace: Linux programs run directly only";
    if (!std::filesystem::exists(strace))
        GTEST_SKIP() << "needs strace (apt-get install strace)";
    struct overlap_case {
        const char* title;
        std::vector<std::string> first;  // stopped before its rename
        std::vector<std::string> other;  // runs whole meanwhile
        bool other_is_dospatch;
        std::string first_says;  // before its refusal
    };
    const std::string replacing = "Replacing FIRST.BIN from FIRST.BIN.\n";
    const std::vector<overlap_case> cases = {
        {"two updates", {"--update", "p.trn", "FIRST.BIN"}, {"--update", "p.trn", "LAST.BIN"}, false, replacing},
        {"an update and a delete", {"--update", "p.trn", "FIRST.BIN"}, {"--delete", "p.trn", "MIDDLE.TXT"}, false,
         replacing},
        {"a delete and an update", {"--delete", "p.trn", "MIDDLE.TXT"}, {"--update", "p.trn", "LAST.BIN"}, false,
         "Deleting MIDDLE.TXT.\n"},
        {"an update and dospatch in place", {"--update", "p.trn", "FIRST.BIN"}, {"fix.txt"}, true, replacing},
    };
    for (const overlap_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        build_package(dir);
        write_file(dir / "FIRST.BIN", "the first run's data");
        write_file(dir / "LAST.BIN", "the other run's data");
        write_file(dir / "fix.txt", "FILE p.trn\nVER 36 47\nCHA 36 67\n");  // "Game" becomes "game"
        // The first lock the commit takes is interrupted, and the run stops
        // there; once continued it takes the lock again, for real.
        // A sanitizer build's leak check cannot run under ptrace: it is off.
        std::vector<std::string> traced = {"-f", "-qq", "-o", (dir / "trace.log").string(), "-E",
                                           "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=flock",
                                           "-e", "inject=flock:error=EINTR:signal=SIGSTOP:when=1", trunker_program()};
        traced.insert(traced.end(), c.first.begin(), c.first.end());
        int first = start_program(strace, traced, dir.path(), dir / "first.out");
        ASSERT_GT(first, 0);
        std::string log;
        int stopped = stopped_under_strace(dir / "trace.log", log);
        ASSERT_GT(stopped, 0) << "the first run never stopped: " << log;
        program_result other = c.other_is_dospatch ? run_program(patch_program(), c.other, dir.path())
                                                   : run_program(trunker_program(), c.other, dir.path());
        EXPECT_EQ(other.status, 0) << other.output;
        const std::string after_other = read_file(dir / "p.trn");
        kill(stopped, SIGCONT);
        EXPECT_EQ(wait_for_exit_status(first, 30), 2);
        EXPECT_EQ(read_file(dir / "first.out"),
                  banner + c.first_says + "TRN file p.trn changed meanwhile, not replaced: nothing was written, and the change "
                           "made to it stays. Run the command again to change the package as it is now.\n");
        EXPECT_TRUE(read_file(dir / "p.trn") == after_other) << "the other run's change was lost";
        for (const auto& item : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(item.path().filename().string().rfind(".partial-", 0), std::string::npos) << item.path();
        // Run again, the first change is made on top of the other.
        program_result again = run_program(trunker_program(), c.first, dir.path());
        EXPECT_EQ(again.status, 0) << again.output;
    }
}

// A stop signal while a large input is copied: the Adding line shown
// without its end is ended before the run ends, so the shell's prompt
// starts a line of its own. The run is stopped (strace) at its first read
// of the input, the signal sent, and the run let go on.
TEST(TrunkerChange, AStopSignalEndsTheAddingLine)
{
    const char* const strace = "/usr/bin/strace";
    if (testing_windows_programs() || std::getenv("TEST_PROGRAM_LAUNCHER") != nullptr)
        GTEST_SKIP() << "stops the program under strace: Linux programs run directly only";
    if (!std::filesystem::exists(strace))
        GTEST_SKIP() << "needs strace (apt-get install strace)";
    if (trunker_program().find("portable") != std::string::npos)
        GTEST_SKIP() << "the portable build reads its inputs through stdio, whose reads the trace cannot single out";
    scratch_dir dir;
    write_file(dir / "big.bin", pattern_bytes(3000000, 5));
    write_file(dir / "s.txt", "out.trn\n1\nH1\nH2\nbig.bin\n");
    // The first read of the input itself (-P: of that file alone).
    std::vector<std::string> traced = {"-f", "-qq", "-o", (dir / "trace.log").string(), "-E",
                                       "ASAN_OPTIONS=detect_leaks=0", "-P", (dir / "big.bin").string(), "-e",
                                       "trace=read", "-e", "inject=read:signal=SIGSTOP:when=1", trunker_program(),
                                       "s.txt"};
    int run = start_program(strace, traced, dir.path(), dir / "run.out");
    ASSERT_GT(run, 0);
    std::string log;
    int trunker_process = stopped_under_strace(dir / "trace.log", log);
    ASSERT_GT(trunker_process, 0) << "the run never stopped: " << log;
    kill(trunker_process, SIGINT);
    kill(trunker_process, SIGCONT);
    wait_for_exit_status(run, 30);
    EXPECT_EQ(read_file(dir / "run.out"), banner + "Adding big.bin...\n") << read_file(dir / "trace.log");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.trn"));
}

} // namespace
