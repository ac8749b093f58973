// Runs a built program as a user would and captures what it printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct program_result {
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error: the programs never write there
    int status = -1;     // exit status, -1 if the program did not exit normally
};

struct run_limits {
    // Largest file the program may write, 0 for no limit: writing past it
    // fails as a full disk would, also for root.
    std::uint64_t file_size_limit = 0;
};

// The programs under test: the ones built beside the tests, unless the
// environment names others (TRUNKER_PROGRAM, PATCH_PROGRAM), such as Windows
// builds run through TEST_PROGRAM_LAUNCHER (wine, say).
std::string trunker_program();
std::string patch_program();

// True when TEST_WINDOWS_CONSOLE says the programs print CR LF line ends.
bool testing_windows_programs();

// Runs program with args in working_dir, with standard input from the null
// device, through TEST_PROGRAM_LAUNCHER (words separated by spaces) when it
// is set. With Windows programs every line end must be CR LF, and output holds
// LF line ends as on other platforms. Anything on standard error (a sanitizer's report, say) fails the
// calling test; expect_errors leaves that to the caller.
program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& working_dir, const run_limits& limits = {},
                           bool expect_errors = false);
