// The patch operations, each in a file of its own: make, check, apply,
// reverse, import and export, as patchscript's verbs and the web page run
// them. Each returns the exit status of verb_shell.h; results go to out,
// errors to err, one line each, in patchscript's words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    std::string kit;  // make --kit, reverse --kit: the kit written
    std::vector<std::string> members;  // check, apply of several: the scripts and kits in order
    std::vector<std::string> labels;   // and how messages name them (-C makes members absolute)
};

int make_script(const operation_context& context);
int check_script(const operation_context& context);
int reverse_script(const operation_context& context);
int apply_script(const operation_context& context);
int import_patch(const operation_context& context);   // first: the patch, second: the original
int export_script(const operation_context& context);
// Fix kits: make --kit KIT ORIGDIR MODDIR; check and apply of a kit (first)
// in the current folder; reverse --kit UNDO KIT (first).
int make_kit(const operation_context& context);
int check_kit(const operation_context& context);
int apply_kit(const operation_context& context);
int reverse_kit(const operation_context& context);
// check (apply false) and apply of context.members, scripts and kits in
// the order given, each over the state the ones before it leave.
int stack_operation(const operation_context& context, bool apply);  // first: the script; second: the original (BPS, VCDIFF)

// The whole file into bytes; false, with one line saying why, when it
// cannot be read (a patch, an original: files of a few megabytes).
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error);

// make's script from context.first (the original) to a result that is
// open already, named result_label in errors; the FILE line names the
// original.
int make_script_with_result(const operation_context& context, std::FILE* result, std::uint64_t result_size,
                            const std::string& result_label);

struct walk_result;
struct script_target;

// The VER and CHA lines that undo target's sections, from the script's own
// VER lines (walked with collect_originals): the bytes it leaves verified,
// those before it put back below present_end. False, error saying why,
// where a VER line does not give a byte put back.
bool undo_lines_from_script(script_target& target, std::uint64_t present_end, std::string& verify_lines,
                            std::string& change_lines, std::string& error);

// Shared by check and reverse: the status, given the status of the targets,
// once the walk of the script is known; a script that cannot be read or
// holds an unknown command is reported in one line.
int report_walk(const operation_context& context, const walk_result& walked, int targets_status);
