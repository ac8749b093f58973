// patch's command line: the script, or --help and --version. An option is
// refused wherever it stands: a user who types a dry run or an undo flag
// must never get the script applied for real instead.
#pragma once

#include <string>
#include <vector>

enum class patch_mode { run, help, version, no_argument, wrong };

struct patch_command_line {
    patch_mode mode = patch_mode::no_argument;
    std::string script;
    std::string wrong;  // wrong: the one line that says what is wrong
    std::vector<std::string> ignored;  // run: the words after the script, which are not used
};

patch_command_line parse_patch_command_line(int argc, const char* const argv[]);
