// The patch operations, each in a file of its own: make, check, apply,
// reverse, import and export, as patchscript's verbs and the web page run
// them. Each returns the exit status of verb_shell.h; results go to out,
// errors to err, one line each, in patchscript's words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The patch formats export writes.
enum class export_format { ips, bps, vcdiff };

// What an operation is asked to do.
struct operation_context {
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    std::string first;   // make: ORIGINAL; check, reverse: SCRIPT
    std::string second;  // make: MODIFIED
    std::string name;    // make: --name, the FILE path to write instead
    bool skip_identity = false;  // check, apply: --skip-identity, the VER lines alone decide
    export_format format = export_format::ips;  // export: --ips, --bps, --vcdiff
};

int make_script(const operation_context& context);
int check_script(const operation_context& context);
int reverse_script(const operation_context& context);
int apply_script(const operation_context& context);
int import_patch(const operation_context& context);   // first: the patch, second: the original
int export_script(const operation_context& context);  // first: the script; second: the original (BPS, VCDIFF)

// The whole file into bytes; false, with one line saying why, when it
// cannot be read (a patch, an original: files of a few megabytes).
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error);

// make's script from context.first (the original) to a result that is
// open already, named result_label in errors; the FILE line names the
// original.
int make_script_with_result(const operation_context& context, std::FILE* result, std::uint64_t result_size,
                            const std::string& result_label);

struct walk_result;

// Shared by check and reverse: the status, given the status of the targets,
// once the walk of the script is known; a script that cannot be read or
// holds an unknown command is reported in one line.
int report_walk(const operation_context& context, const walk_result& walked, int targets_status);
