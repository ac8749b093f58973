// trunker's command line: the script, or --help and --version. An option
// is refused wherever it stands, so that a flag a user expects to change
// the run (a dry run, say) never goes unnoticed while the package is built.
#pragma once

#include <string>

enum class trunker_mode { build, help, version, no_argument, wrong };

struct trunker_command_line {
    trunker_mode mode = trunker_mode::no_argument;
    std::string script;
    std::string wrong;  // wrong: the one line that says what is wrong
};

trunker_command_line parse_trunker_command_line(int argc, const char* const argv[]);
