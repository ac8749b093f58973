// Whole-program tests of patch: each runs the built binary on target files
// in a scratch directory and compares standard output, exit status and the
// targets' bytes after the run.
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string patched = "File successfully patched.\n";
const std::string not_opened = "File cannot be opened.\n";
const std::string too_short = "File too short.\n";

// Files to lay out before the run and to compare after it; a name ending
// in "/" is a directory.
using files = std::vector<std::pair<std::string, std::string>>;

const std::string target_t = "ABCDEFGHIJ";  // bytes 41 to 4a
const std::string target_u = "0123";        // bytes 30 to 33

program_result run_script(const scratch_dir& dir, const std::string& script,
                          const run_limits& limits = {})
{
    write_file(dir / "script.txt", script);
    return run_program(patch_program(), {"script.txt"}, dir.path(), limits);
}

void lay_out(const scratch_dir& dir, const files& before)
{
    for (const auto& [name, content] : before) {
        if (name.back() == '/')
            std::filesystem::create_directories(dir / name);
        else
            write_file(dir / name, content);
    }
}

struct patch_case {
    const char* title;
    std::string script;
    std::string output;
    int status;
    files after;  // T and U start as target_t and target_u
};

std::vector<patch_case> patch_cases()
{
    const std::string t = target_t;
    return {
        {"VER lines that match, then CHA lines", "FILE T\nVER 0 414243\nVER 9 4a\nCHA 1 6263\n",
         "T... " + patched, 0, {{"T", "AbcDEFGHIJ"}}},
        {"mismatch at the third byte skips the target's CHA lines",
         "FILE T\nVER 2 4344FF\nCHA 0 00\nFILE U\nCHA 0 7A\n",
         "T... Mismatch at offset 00000004: expected ff, was 45.\nU... " + patched, 0,
         {{"T", t}, {"U", "z123"}}},
        {"mismatch at the first byte", "FILE T\nVER 0 40\n",
         "T... Mismatch at offset 00000000: expected 40, was 41.\n", 0, {{"T", t}}},
        {"mismatch at the last byte", "FILE T\nVER 9 4B\n",
         "T... Mismatch at offset 00000009: expected 4b, was 4a.\n", 0, {{"T", t}}},
        {"hex digits of the message are lower case", "FILE T\nVER 0 AB\n",
         "T... Mismatch at offset 00000000: expected ab, was 41.\n", 0, {{"T", t}}},
        {"VER that runs past the end", "FILE T\nVER 8 494A4B\nCHA 0 00\n", "T... " + too_short, 0,
         {{"T", t}}},
        {"VER that starts at the end", "FILE T\nVER A 00\n", "T... " + too_short, 0, {{"T", t}}},
        {"a mismatch before the end is reported, not the shortness", "FILE T\nVER 9 FF00\n",
         "T... Mismatch at offset 00000009: expected ff, was 4a.\n", 0, {{"T", t}}},
        {"a failed VER leaves earlier changes in place", "FILE T\nCHA 0 7A\nVER 1 00\n",
         "T... Mismatch at offset 00000001: expected 00, was 42.\n", 0, {{"T", "zBCDEFGHIJ"}}},
        {"a VER reads what an earlier CHA wrote", "FILE T\nCHA 3 7A7B\nVER 2 437A7B46\n",
         "T... " + patched, 0, {{"T", "ABCz{FGHIJ"}}},
        {"CHA at the end lengthens the file", "FILE T\nCHA A 4B\n", "T... " + patched, 0,
         {{"T", t + "K"}}},
        {"CHA past the end lengthens the file", "FILE T\nCHA C 5A5A\n", "T... " + patched, 0,
         {{"T", t + std::string(2, '\0') + "ZZ"}}},
        {"lines before any FILE are ignored", "VER 0 FF\nCHA 0 00\nFILE T\n", "T... " + patched, 0,
         {{"T", t}}},
        {"two FILE lines in a row", "FILE T\nFILE U\n", "T... " + patched + "U... " + patched, 0,
         {{"T", t}, {"U", target_u}}},
        {"a target that cannot be opened is skipped",
         "FILE nope\nCHA 0 00\nVER 0 FF\nFILE T\nCHA 0 7A\n", "nope... " + not_opened + "T... " + patched,
         0, {{"T", "zBCDEFGHIJ"}}},
        {"a directory is not a target", "FILE sub\nCHA 0 00\n", "sub... " + not_opened, 0, {}},
        {"a FILE line without a path", "FILE\nCHA 0 00\nFILE U\n", "... " + not_opened + "U... " + patched,
         0, {{"U", target_u}}},
        {"unknown command after changes", "FILE T\nCHA 0 7A\nFOO 1 2\nCHA 1 7A\n",
         "T... Unknown command: FOO\n", 2, {{"T", "zBCDEFGHIJ"}}},
        {"unknown command before any FILE", "BAR\nFILE T\n", "Unknown command: BAR\n", 2, {{"T", t}}},
        {"longer tokens are not commands", "FILE T\nVERIFY 0 41\n", "T... Unknown command: VERIFY\n", 2,
         {{"T", t}}},
        {"commands without regard to case", "file T\nFile U\ncha 0 7a\nVer 0 7A\n",
         "T... " + patched + "U... " + patched, 0, {{"T", t}, {"U", "z123"}}},
        {"comments only", ";x\n  ; y\n\t;FILE T\n;\n", "", 0, {{"T", t}}},
        {"a comment sign later in a line is ordinary text", "FILE T;x\nFILE U ;x\n",
         "T;x... " + not_opened + "U... " + patched, 0, {{"U", target_u}}},
        {"blank lines are skipped", "\n \t \nFILE T\n\n", "T... " + patched, 0, {{"T", t}}},
        {"DOS line ends", "FILE T\r\nCHA 0 7A\r\n", "T... " + patched, 0, {{"T", "zBCDEFGHIJ"}}},
        {"0x1A ends the script", "FILE T\nCHA 0 7A\n\x1a" "CHA 1 7A\n", "T... " + patched, 0,
         {{"T", "zBCDEFGHIJ"}}},
        {"tokens at runs of tabs and spaces, extra tokens ignored",
         "\tFILE \t T \t\nCHA\t1 \t7A trailing words\n", "T... " + patched, 0, {{"T", "AzCDEFGHIJ"}}},
        {"the last odd digit is ignored", "FILE T\nCHA 0 7A7\n", "T... " + patched, 0,
         {{"T", "zBCDEFGHIJ"}}},
        {"each pair read on its own", "FILE T\nCHA 0 4G12G4-1+f\n", "T... " + patched, 0,
         {{"T", std::string("\x04\x12\x00\xff\x0f", 5) + "FGHIJ"}}},
        {"offsets in three forms", "FILE T\nVER 1 42\nVER 0x1 42\nVER 0X0001 42\nVER +1 42\n",
         "T... " + patched, 0, {{"T", t}}},
        {"VER and CHA without operands change nothing", "FILE T\nVER\nCHA\nCHA 5\nVER 7\n",
         "T... " + patched, 0, {{"T", t}}},
        {"a negative offset fails the target, touching nothing",
         "FILE T\nCHA 0 7A\nCHA -1 7A7A\nCHA 1 7A\nFILE U\n",
         "T... Negative offset -1.\nU... " + patched, 0, {{"T", "zBCDEFGHIJ"}, {"U", target_u}}},
        {"a negative VER offset fails the target", "FILE T\nVER -0x10 41\n",
         "T... Negative offset -0x10.\n", 0, {{"T", t}}},
        {"minus zero is offset zero", "FILE T\nCHA -0 7A\n", "T... " + patched, 0,
         {{"T", "zBCDEFGHIJ"}}},
        {"a NUL byte ends the line", std::string("FILE T\0junk\nCHA 0 7A\0" "42\n", 24),
         "T... " + patched, 0, {{"T", "zBCDEFGHIJ"}}},
        {"a comment of exactly 255 characters", ";" + std::string(254, 'x') + "\nFILE T\n",
         "T... " + patched, 0, {{"T", t}}},
        {"a UTF-8 byte-order mark is no part of the first command", "\xEF\xBB\xBF" "FILE T\nCHA 0 7A\n",
         "T... " + patched, 0, {{"T", "zBCDEFGHIJ"}}},
        {"the mark is skipped only at the very start", "FILE T\n\xEF\xBB\xBF" "CHA 0 7A\n",
         "T... Unknown command: \xEF\xBB\xBF" "CHA\n", 2, {{"T", t}}},
        {"a long line's second piece is a command of its own",
         "FILE T\nCHA 0 " + std::string(249, '7') + "ABC\n",
         "T... Unknown command: ABC\n", 2, {{"T", std::string(124, 'w')}}},
    };
}

TEST(PatchRun, TableOfScripts)
{
    for (const patch_case& c : patch_cases()) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        lay_out(dir, {{"T", target_t}, {"U", target_u}, {"sub/", ""}});
        program_result result = run_script(dir, c.script);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.status, c.status);
        for (const auto& [name, content] : c.after)
            EXPECT_EQ(read_file(dir / name), content) << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "nope")) << "a target was created";
    }
}

TEST(PatchRun, LongLineChangesTheBytesOfItsFirstPiece)
{
    scratch_dir dir;
    write_file(dir / "T", std::string(200, '.'));
    // 255 characters: the command, the offset and 249 digits, so 124 bytes.
    program_result result = run_script(dir, "FILE T\nCHA 0 " + std::string(249, '7') + "\n");
    EXPECT_EQ(result.output, "T... " + patched);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir / "T"), std::string(124, 'w') + std::string(76, '.'));
}

TEST(PatchRun, OffsetsBeyondTwoGibibytes)
{
    scratch_dir dir;
    make_sparse_file(dir / "big", 0x80000001u);
    program_result result = run_script(dir,
                                       "FILE big\nVER FFFFFFFF 0001\n"
                                       "FILE big\nCHA 7FFFFFFF 414243\nVER 7fffffff 41424344\n");
    EXPECT_EQ(result.output,
              "big... Mismatch at offset 80000000: expected 01, was 00.\n"
              "big... File too short.\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "big"), 0x80000002u);
}

TEST(PatchRun, TargetThatCannotBeWrittenWhole)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs a POSIX file size limit";
    scratch_dir dir;
    write_file(dir / "T", target_t);
    write_file(dir / "U", target_u);
    run_limits limits;
    limits.file_size_limit = 4096;
    program_result result = run_script(dir, "FILE T\nCHA 0 7A\nCHA 2000 41\nFILE U\nCHA 0 7A\n", limits);
    EXPECT_EQ(result.output, "T... File cannot be written: " + std::string(std::strerror(EFBIG)) +
                                 ".\nU... " + patched);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(read_file(dir / "U"), "z123");
}

// DOS scripts name folders with "\\" and files in any case. (On Windows the
// system itself finds these paths.)
TEST(PatchRun, DosPathsFindTheirTargets)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "Windows finds DOS paths itself";
    scratch_dir dir;
    lay_out(dir, {{"games/", ""}, {"games/game.exe", target_t}, {"u", target_u}, {"twin", "a"},
                  {"TWIN", "b"}});
    program_result result = run_script(dir, "FILE GAMES\\GAME.EXE\nCHA 0 7A\nFILE U\nCHA 0 7A\n"
                                            "FILE Twin\nCHA 0 7A\nFILE C:\\U\n");
    EXPECT_EQ(result.output, "GAMES\\GAME.EXE... " + patched + "U... " + patched + "Twin... " + not_opened +
                                 "C:\\U... " + not_opened);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir / "games" / "game.exe"), "zBCDEFGHIJ");
    EXPECT_EQ(read_file(dir / "u"), "z123");
    EXPECT_EQ(read_file(dir / "twin"), "a");
    EXPECT_EQ(read_file(dir / "TWIN"), "b");
}

// A package replaced whole by another program (trunker --update renames its
// new file over the old, holding the old one's lock) while the patcher
// opens it: the patch goes into the file the name holds once the other is
// done, never into the old one that no name holds any more.
TEST(PatchRun, ATargetReplacedWhileItIsOpenedIsPatchedWhereItNowIs)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "flock and renames over an open file";
    scratch_dir dir;
    write_file(dir / "T", target_t);
    write_file(dir / "script.txt", "FILE T\nVER 0 41\nCHA 0 7A\n");
    write_file(dir / "T.new", "ABC new");
    // As a guarded commit holds it: the old file locked, the new renamed in.
    int old_file = open((dir / "T").c_str(), O_RDONLY);
    ASSERT_GE(old_file, 0);
    ASSERT_EQ(flock(old_file, LOCK_EX), 0);
    program_result result;
    std::thread patcher([&]() { result = run_program(patch_program(), {"script.txt"}, dir.path()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the patcher opens T meanwhile
    ASSERT_EQ(std::rename((dir / "T.new").c_str(), (dir / "T").c_str()), 0);
    flock(old_file, LOCK_UN);
    patcher.join();
    EXPECT_EQ(result.output, "T... " + patched);
    EXPECT_EQ(read_file(dir / "T"), "zBC new");
    char first = 0;
    ASSERT_EQ(pread(old_file, &first, 1, 0), 1);
    EXPECT_EQ(first, 'A') << "the old file, which no name holds, is left as it was";
    close(old_file);
}

// Only regular files are targets, checked on the opened file itself.
TEST(PatchRun, TargetThatIsNotARegularFile)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX devices and FIFOs";
    scratch_dir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    program_result result = run_script(dir, "FILE fifo\nCHA 0 7A\nFILE /dev/null\nCHA 0 7A\n");
    EXPECT_EQ(result.output, "fifo... " + not_opened + "/dev/null... " + not_opened);
    EXPECT_EQ(result.status, 0);
}

TEST(PatchCommandLine, ScriptInUtf16IsRefused)
{
    scratch_dir dir;
    write_file(dir / "T", target_t);
    program_result result = run_script(dir, "\xFF\xFE" "F\0I\0L\0E\0");
    EXPECT_EQ(result.output, "Script file cannot be read: UTF-16 text; the script must be 8-bit text.\n");
    EXPECT_EQ(result.status, 3);
}

TEST(PatchCommandLine, NoArgumentShowsBannerAndUsage)
{
    scratch_dir dir;
    program_result result = run_program(patch_program(), {}, dir.path());
    EXPECT_EQ(result.output,
              "PATCH -=- byte patcher\n"
              "Verifies and changes bytes of files in place,\n"
              "as a script of FILE, VER and CHA lines says.\n"
              "\n"
              "Usage: PATCH patch_script\n");
    EXPECT_EQ(result.status, 255);
}

TEST(PatchCommandLine, ScriptThatCannotBeOpened)
{
    scratch_dir dir;
    std::filesystem::create_directory(dir / "folder");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.txt", "No such file or directory"}, {"folder", "it is a folder, not a script"}};
    for (const auto& [script, reason] : cases) {
        SCOPED_TRACE(script);
        program_result result = run_program(patch_program(), {script}, dir.path(), {}, true);
        EXPECT_EQ(result.output, "Script file cannot be opened.\n");
        EXPECT_EQ(result.errors, "dospatch: " + script + ": " + reason + "\n");
        EXPECT_EQ(result.status, 1);
    }
}

TEST(PatchCommandLine, FurtherArgumentsAreIgnored)
{
    scratch_dir dir;
    write_file(dir / "T", target_t);
    write_file(dir / "script.txt", "FILE T\nCHA 0 7A\n");
    program_result result = run_program(patch_program(), {"script.txt", "x", "-"}, dir.path(), {}, true);
    EXPECT_EQ(result.output, "T... " + patched);
    EXPECT_EQ(result.errors, "dospatch: 2 operands after script.txt ignored: only the first operand is the script\n");
    EXPECT_EQ(result.status, 0);
    write_file(dir / "T", target_t);
    result = run_program(patch_program(), {"script.txt", "2.pat"}, dir.path(), {}, true);
    EXPECT_EQ(result.errors, "dospatch: operand 2.pat ignored: only the first operand is the script\n");
}

} // namespace

namespace {

std::string hex_of(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (char c : bytes) {
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return hex;
}

// Runs patch on a script that comes through a FIFO, so the target can be
// cut between two of its lines: first is sent (filled to the 4096 bytes
// fread takes at once), then, once patch has T open (and, where it maps
// targets, mapped), T is cut to cut_to bytes and rest is sent. Returns
// what patch printed.
std::string patch_with_cut(const scratch_dir& dir, const std::string& first, std::uint64_t cut_to,
                           const std::string& rest)
{
    if (mkfifo((dir / "script.txt").c_str(), 0600) != 0)
        return "no FIFO";
    int process = start_program(patch_program(), {"script.txt"}, dir.path(), dir / "output.txt");
    int fifo = open_fifo_writer(dir / "script.txt");
    EXPECT_GE(fifo, 0);
    std::string part = first;
    while (part.size() < 4096)
        part += ";" + std::string(std::min<std::size_t>(78, 4096 - part.size() - 2), 'c') + "\n";
    EXPECT_EQ(write(fifo, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    bool opened = false;
    for (int wait = 0; wait < 500 && !opened; ++wait) {
        std::error_code error;
        for (const auto& link : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error))
            opened = opened || std::filesystem::read_symlink(link.path(), error) == dir / "T";
        if (!opened)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(opened) << "patch never opened its target";
    std::filesystem::resize_file(dir / "T", cut_to);
    EXPECT_EQ(write(fifo, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(fifo);
    EXPECT_EQ(wait_for_end_signal(process), 0) << "patch ended by a signal";
    return read_file(dir / "output.txt");
}

// SIGINT, SIGTERM and SIGHUP while a target is patched wait until it is
// done: the script comes through a FIFO, the signal is sent once patch has
// the target open with half its changes sent, then the rest follows. The
// target ends patched whole, its line printed, and the run ends by the
// signal; the next target is not begun.
TEST(PatchRun, StopSignalsWaitForTheTargetAtHand)
{
    if (testing_windows_programs() || std::getenv("TEST_PROGRAM_LAUNCHER") != nullptr)
        GTEST_SKIP() << "needs a POSIX FIFO, signals and /proc of the program itself";
    signal(SIGPIPE, SIG_IGN);  // the rest is written to a FIFO patch may have left
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(stop));
        scratch_dir dir;
        write_file(dir / "T", std::string(200, 'A'));
        write_file(dir / "U", "untouched");
        ASSERT_EQ(mkfifo((dir / "script.txt").c_str(), 0600), 0);
        int process = start_program(patch_program(), {"script.txt"}, dir.path(), dir / "output.txt");
        int fifo = open_fifo_writer(dir / "script.txt");
        ASSERT_GE(fifo, 0);
        auto change_line = [](int offset) {
            char line[32];
            std::snprintf(line, sizeof line, "CHA %x 5A\n", offset);  // offsets are hexadecimal
            return std::string(line);
        };
        std::string first = "FILE T\n";
        for (int k = 0; k < 100; ++k)
            first += change_line(k);
        while (first.size() < 4096)  // the reader takes 4096 bytes at once
            first += ";" + std::string(std::min<std::size_t>(78, 4096 - first.size() - 2), 'c') + "\n";
        ASSERT_EQ(write(fifo, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        bool opened = false;
        for (int wait = 0; wait < 500 && !opened; ++wait) {
            std::error_code error;
            for (const auto& link :
                 std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error))
                opened = opened || std::filesystem::read_symlink(link.path(), error) == dir / "T";
            if (!opened)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(opened) << "patch never opened its target";
        ASSERT_EQ(kill(process, stop), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string rest;
        for (int k = 100; k < 200; ++k)
            rest += change_line(k);
        rest += "FILE U\nCHA 0 7A\n";
        write(fifo, rest.data(), rest.size());  // fails once patch has gone, which is what is tested
        close(fifo);
        EXPECT_EQ(wait_for_end_signal(process), stop);
        EXPECT_EQ(read_file(dir / "T"), std::string(200, 'Z')) << "the target was left half patched";
        EXPECT_EQ(read_file(dir / "U"), "untouched");
        EXPECT_EQ(read_file(dir / "output.txt"), "T... " + patched);
    }
}

// A target shortened by another process while patch has it mapped, past
// its last page: the copy into the mapping faults (SIGBUS). The run must
// not die of it; it writes through pwrite instead, which lengthens the file
// again, exactly as the portable build, which maps nothing, does.
TEST(PatchRun, TargetShortenedWhileMapped)
{
    if (testing_windows_programs() || std::getenv("TEST_PROGRAM_LAUNCHER") != nullptr)
        GTEST_SKIP() << "needs a POSIX FIFO and /proc of the program itself";
    scratch_dir dir;
    write_file(dir / "T", pattern_bytes(65536, 9));
    write_file(dir / "U", target_u);
    std::string output = patch_with_cut(dir, "FILE T\nCHA 10 41\n", 0, "CHA 8000 42\nVER 8000 42\nFILE U\nCHA 0 7A\n");
    EXPECT_EQ(output, "T... " + patched + "U... " + patched);
    // The first change may have come before the cut or after it.
    std::string t = read_file(dir / "T");
    ASSERT_EQ(t.size(), 0x8001u);
    if (t[0x10] == 'A')
        t[0x10] = '\0';
    EXPECT_EQ(t, std::string(0x8000, '\0') + "B");
    EXPECT_EQ(read_file(dir / "U"), "z123");
}

// Cut inside the page that holds the new end, where no fault comes: a
// write there is dropped by the kernel and a read gives zeros. patch must
// never report such a target patched unless its bytes are all there, and a
// VER past the new end is "File too short." as without a mapping.
TEST(PatchRun, TargetShortenedInsideItsLastPage)
{
    if (testing_windows_programs() || std::getenv("TEST_PROGRAM_LAUNCHER") != nullptr)
        GTEST_SKIP() << "needs a POSIX FIFO and /proc of the program itself";
    const std::string original = pattern_bytes(300, 4);
    {
        scratch_dir dir;
        write_file(dir / "T", original);
        std::string output = patch_with_cut(dir, "FILE T\nCHA 0 41\n", 100, "CHA c8 4142\n");
        std::string t = read_file(dir / "T");
        if (output == "T... " + patched) {
            ASSERT_EQ(t.size(), 202u);
            EXPECT_EQ(t.substr(200), "AB") << "reported patched without its bytes";
        } else {
            EXPECT_EQ(output, "T... File cannot be written: another program shortened it while it was patched.\n");
        }
    }
    {
        scratch_dir dir;
        write_file(dir / "T", original);
        std::string output = patch_with_cut(dir, "FILE T\nVER 0 " + hex_of(original.substr(0, 2)) + "\n", 100,
                                            "VER 96 41\nCHA 0 41\n");
        EXPECT_EQ(output, "T... File too short.\n");
        EXPECT_EQ(read_file(dir / "T"), original.substr(0, 100));
    }
}

} // namespace
