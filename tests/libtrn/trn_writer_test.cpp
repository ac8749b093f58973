// libtrn's writer, driven through a program written in C: the package it
// writes must be trunker's to the byte, over the block edges and the copy
// buffer's; what a package cannot hold is refused and the rest still
// written whole; a failed or aborted writer leaves the old file as it was.
#include "support/package_reader.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct entry_case {
    std::string name;  // also the input file's path
    std::string text2;
    std::string text3;
    std::size_t size;
};

constexpr std::size_t copy_buffer = 128 * 8184;

const std::vector<entry_case> edge_entries = {
    {"EMPTY.DAT", "t2", "t3", 0},
    {"ONE.DAT", "", "", 1},
    {"DATA/BELOW.BIN", "below", "8183", 8183},
    {"DATA/BLOCK.BIN", "one", "block", 8184},
    {"DATA/ABOVE.BIN", "above", "8185", 8185},
    {"TWO.BIN", "two", "blocks", 2 * 8184},
    {"TWO_ONE.BIN", "two", "and-one", 2 * 8184 + 1},
    {"BUFFER.BIN", "copy", "buffer", copy_buffer},
    {"BUFFER_ONE.BIN", "copy", "buffer+1", copy_buffer + 1},
    {"LARGE.BIN", "three", "MiB", 3 * 1024 * 1024 + 17},
};

void lay_out_inputs(const scratch_dir& dir, const std::vector<entry_case>& entries)
{
    std::filesystem::create_directories(dir / "DATA");
    unsigned seed = 1;
    for (const entry_case& entry : entries)
        write_file(dir / entry.name, pattern_bytes(entry.size, seed++));
}

std::string build_script(const std::string& package, const std::vector<entry_case>& entries)
{
    std::string script = package + "\n" + std::to_string(entries.size()) + "\nHeader one\nHeader two\n";
    for (const entry_case& entry : entries)
        script += entry.name + (entry.text2.empty() ? "" : " " + entry.text2 + " " + entry.text3) + "\n";
    return script;
}

std::vector<std::string> writer_arguments(const std::string& package, const std::vector<entry_case>& entries)
{
    std::vector<std::string> args = {package, "Header one", "Header two"};
    for (const entry_case& entry : entries)
        args.insert(args.end(), {entry.name, entry.text2, entry.text3, entry.name});
    return args;
}

std::string calls_output(std::size_t adds, int add_code, const std::string& end)
{
    std::string output = "create 0\n";
    for (std::size_t k = 0; k < adds; ++k)
        output += "add " + std::to_string(add_code) + "\n";
    return output + end + "\n";
}

std::size_t files_in(const scratch_dir& dir)
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

TEST(TrnWriter, WritesTrunkersBytesOverTheBlockEdges)
{
    scratch_dir dir;
    lay_out_inputs(dir, edge_entries);
    write_file(dir / "script.txt", build_script("built.trn", edge_entries));
    ASSERT_EQ(run_program(trunker_program(), {"script.txt"}, dir.path()).status, 0);
    const std::string built = read_file(dir / "built.trn");
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "from memory" : "from files");
        std::vector<std::string> args = writer_arguments("written.trn", edge_entries);
        if (memory)
            args.insert(args.begin(), "--memory");
        program_result result = run_program(trn_writer_check_program(), args, dir.path());
        EXPECT_EQ(result.output, calls_output(edge_entries.size(), 0, "commit 0"));
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(read_file(dir / "written.trn") == built) << "the package differs from trunker's";
    }
}

TEST(TrnWriter, NoEntriesAtAll)
{
    scratch_dir dir;
    write_file(dir / "script.txt", build_script("built.trn", {}));
    ASSERT_EQ(run_program(trunker_program(), {"script.txt"}, dir.path()).status, 0);
    program_result result = run_program(trn_writer_check_program(), writer_arguments("written.trn", {}), dir.path());
    EXPECT_EQ(result.output, "create 0\ncommit 0\n");
    EXPECT_TRUE(read_file(dir / "written.trn") == read_file(dir / "built.trn"));
}

// Refusals at add leave the writer as it was: the package that follows
// holds the entries that were taken, up to the 65,535 a package counts.
TEST(TrnWriter, RefusesWhatAPackageCannotHold)
{
    scratch_dir dir;
    program_result result = run_program(trn_writer_check_program(), {"--limits", "limits.trn"}, dir.path());
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("entries 65535\nadd one past the count 10\ncommit 0\n"), std::string::npos)
        << result.output;
    read_package package;
    std::string error;
    ASSERT_TRUE(parse_package(read_file(dir / "limits.trn"), package, error)) << error;
    EXPECT_EQ(package.declared_count, 65535u);
    ASSERT_EQ(package.entries.size(), 65535u);
    EXPECT_EQ(package.text1, "H1");
    EXPECT_EQ(package.text2, "");
    EXPECT_EQ(package.entries[0].name, std::string(1024 * 1024, 'L'));
    EXPECT_EQ(package.entries[0].data, "x");
    EXPECT_EQ(package.entries[1].name, "N");
    EXPECT_EQ(package.entries[65534].data_size, 0u);
    EXPECT_EQ(files_in(dir), 1u);
}

// A full disk (a file size limit fails the write as ENOSPC would) while the
// entries are added or while the package is put together, and an abort:
// the old package stays, and no file is left beside it.
TEST(TrnWriter, FailureOrAbortKeepsTheOldPackage)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs a POSIX file size limit";
    const std::string old_package = "TRN old package bytes";
    const std::vector<entry_case> entries = {{"A.BIN", "a", "b", 300000}, {"B.BIN", "c", "d", 5000}};
    scratch_dir sizes;
    lay_out_inputs(sizes, entries);
    ASSERT_EQ(run_program(trn_writer_check_program(), writer_arguments("whole.trn", entries), sizes.path()).status, 0);
    const std::uint64_t whole_size = std::filesystem::file_size(sizes / "whole.trn");
    struct failure_case {
        const char* title;
        std::vector<std::string> options;
        std::uint64_t file_size_limit;
        std::string output;
    };
    const failure_case cases[] = {
        {"the disk fills while an entry is added", {}, 100000, "create 0\nadd 9\nadd 9\ncommit 9\n"},
        {"the disk fills as the package is put together", {}, whole_size - 1, calls_output(2, 0, "commit 9")},
        {"the caller aborts", {"--abort"}, 0, calls_output(2, 0, "abort 0")},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        lay_out_inputs(dir, entries);
        write_file(dir / "out.trn", old_package);
        std::vector<std::string> args = writer_arguments("out.trn", entries);
        args.insert(args.begin(), c.options.begin(), c.options.end());
        run_limits limits;
        limits.file_size_limit = c.file_size_limit;
        program_result result = run_program(trn_writer_check_program(), args, dir.path(), limits);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(read_file(dir / "out.trn"), old_package);
        EXPECT_EQ(files_in(dir), 3u) << "a temporary file was left";
    }
}

// Another program changes the file at the path while the writer works: the
// commit replaces nothing, and that program's change stays.
TEST(TrnWriter, AFileChangedMeanwhileIsNotReplaced)
{
    const std::string old_package = "TRN old package bytes";
    struct meanwhile_case {
        const char* how;
        bool existed;
        std::string after;  // the file at the path after the commit; "" for none
    };
    const meanwhile_case cases[] = {
        {"written", true, old_package + " and more"},
        {"replaced", true, "another program's file"},
        {"removed", true, ""},
        {"made", false, "made meanwhile"},
    };
    for (const meanwhile_case& c : cases) {
        SCOPED_TRACE(c.how);
        scratch_dir dir;
        if (c.existed)
            write_file(dir / "out.trn", old_package);
        program_result result = run_program(trn_writer_check_program(), {"--meanwhile", c.how, "out.trn"}, dir.path());
        EXPECT_EQ(result.output, "create 0\nadd 0\ncommit 11\n");
        EXPECT_EQ(result.status, 0);
        if (c.after.empty())
            EXPECT_FALSE(std::filesystem::exists(dir / "out.trn"));
        else
            EXPECT_EQ(read_file(dir / "out.trn"), c.after);
        EXPECT_EQ(files_in(dir), c.after.empty() ? 0u : 1u) << "a temporary file was left";
    }
    scratch_dir dir;
    write_file(dir / "out.trn", old_package);
    program_result unchanged = run_program(trn_writer_check_program(), {"--meanwhile", "none", "out.trn"}, dir.path());
    EXPECT_EQ(unchanged.output, "create 0\nadd 0\ncommit 0\n");
    EXPECT_EQ(files_in(dir), 1u);
}

// An input that cannot be read whole adds nothing: the package written
// after it is that of the other entries.
TEST(TrnWriter, AnUnreadableInputAddsNothing)
{
    scratch_dir dir;
    const std::vector<entry_case> entries = {{"A.BIN", "a", "b", 9000}, {"B.BIN", "c", "d", 20}};
    lay_out_inputs(dir, entries);
    write_file(dir / "script.txt", build_script("built.trn", entries));
    ASSERT_EQ(run_program(trunker_program(), {"script.txt"}, dir.path()).status, 0);
    std::vector<std::string> args = writer_arguments("written.trn", entries);
    args.insert(args.begin() + 7, {"GONE.BIN", "x", "y", "no such file", "FOLDER", "x", "y", "DATA"});
    std::filesystem::create_directories(dir / "DATA");
    program_result result = run_program(trn_writer_check_program(), args, dir.path());
    EXPECT_EQ(result.output, "create 0\nadd 0\nadd 2\nadd 2\nadd 0\ncommit 0\n");
    EXPECT_TRUE(read_file(dir / "written.trn") == read_file(dir / "built.trn"));
}

} // namespace
