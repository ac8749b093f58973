// trunker's command line: a build script; or --create and --print-script,
// which make the build script from files and folders; --update and
// --delete, which change a package; or --help and --version. An option trunker does not know is refused wherever it
// stands, so that a flag a user expects to change the run (a dry run, say)
// never goes unnoticed while the package is built.
#pragma once

#include <string>
#include <vector>

enum class trunker_mode { build, create, print_script, update, delete_entries, help, version, no_argument, wrong };

struct trunker_command_line {
    trunker_mode mode = trunker_mode::no_argument;
    std::string script;               // build
    std::string package;              // create, print_script, update, delete_entries
    std::vector<std::string> paths;   // the files and folders; delete_entries: the NAMEs
    std::string archive;              // --from: the archive whose members are the files
    bool dos_names = false;           // join stored names with "\"
    std::string text1;                // the header texts
    std::string text2;
    bool text1_given = false;
    bool text2_given = false;
    std::string folder;               // -C: the folder the paths are found in
    std::string package_as_given;     // the package as the command line named it, for messages
    bool dry_run = false;             // update, delete_entries: say what would change
    std::vector<std::string> excludes;  // --exclude: shell patterns of paths passed over
    bool skip_unstorable = false;     // leave out, and name, the files a package cannot hold
    bool allow_empty = false;         // --create may replace a package with one of no entry
    std::string wrong;  // wrong: the one line that says what is wrong
};

trunker_command_line parse_trunker_command_line(int argc, const char* const argv[]);
