// Runs a built program as a user would and captures what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct program_result {
    std::string output;  // standard output, byte for byte
    int status = -1;     // exit status, -1 if the program did not exit normally
};

// Runs program with args in working_dir, with standard input closed.
program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& working_dir);
