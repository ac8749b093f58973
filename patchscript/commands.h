// The three verbs of patchscript, each in a file of its own. Each returns
// the exit status; results go to out, errors to err, one line each.
#pragma once

#include <cstdio>
#include <string>

struct command_context {
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    std::string first;   // make: ORIGINAL; check, reverse: SCRIPT
    std::string second;  // make: MODIFIED
    std::string name;    // make: --name, the FILE path to write instead
    bool skip_identity = false;  // check, apply: --skip-identity, the VER lines alone decide
};

int make_script(const command_context& context);
int check_script(const command_context& context);
int reverse_script(const command_context& context);
int apply_script(const command_context& context);

struct walk_result;

// Shared by check and reverse: the status, given the status of the targets,
// once the walk of the script is known; a script that cannot be read or
// holds an unknown command is reported in one line.
int report_walk(const command_context& context, const walk_result& walked, int targets_status);
