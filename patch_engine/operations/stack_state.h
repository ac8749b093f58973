// The state a stack of scripts and kits leaves its files in, member by
// member: for each file, where it is, whether it is there, and the copy
// (beside it for apply, in a scratch folder for check) that holds what the
// members so far made of it; and the lines the members' checks say.
#pragma once

#include "byte_overlay.h"
#include "held_bytes.h"
#include "folder_change.h"
#include "kit_run_record.h"
#include "operation_context.h"
#include "section_header.h"
#include "verb_shell.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One file the members change, as they leave it so far.
struct stacked_file {
    std::string path;          // in the folder: as found, or where it goes
    std::string label;         // as the first member names it
    bool existed = false;      // when the stack began
    file_stamp stamp;          // of it then, for the commit
    bool present = false;      // after the members so far
    std::string content;       // what holds it now: path, or the staged copy
    std::string staged;        // the copy the members write, once made
    bool patched_only = true;  // made from the start by byte patches alone
    bool start_known = false;
    recorded_file start;       // its identity when the stack began
    bool now_known = false;
    recorded_file now;         // its identity now
    bool changed_back = false; // the members leave it as it was
    // The bytes each byte patch so far wrote, by member.
    writer_writes writes;
};

struct stack_run {
    const operation_context* context = nullptr;
    bool apply = false;
    std::filesystem::path scratch;  // check: where the copies go
    std::size_t copies = 0;
    std::vector<std::string> members;
    std::vector<std::string> labels;  // how messages name the members
    std::map<std::string, stacked_file> files;  // by folded path
    std::vector<std::string> order;             // their keys, in the order first named
    std::vector<std::string> lines;
    bool refused = false;      // a member does not fit: nothing more is written
    bool any_applies = false;  // a member has something to change
    int status = exit_success;
    folder_change change;
    folder_run* folder = nullptr;          // apply: the folder, held for the run
    std::set<std::string> stopped_listed;  // apply: a stopped run's work files, folded
};


// The stack cannot be applied: nothing more is written, and status is the
// worst seen.
void refuse_stack(stack_run& run, int status);

// A target cannot be opened: for check an answer of the folder (1, as check
// of a script gives), for apply a failure (3).
void refuse_unopened_target(stack_run& run);

// One line of a member's check, kept for the report: "MEMBER: PATH: what".
void add_member_line(stack_run& run, std::size_t member, const std::string& path, const std::string& what);

// The state of the file a member names (folded, so one file is one state).
stacked_file& file_named(stack_run& run, const std::string& path);

// The identity of what the file holds now; the first time, also of what it
// held when the stack began. False when it cannot be read whole.
bool identity_now(stacked_file& file, recorded_file& identity);

// Where the file's copy goes, or where the next one goes before taking
// its place; for apply, listed as this run's work file first. Empty (error
// set) when the list cannot be written.
std::string copy_path(stack_run& run, const stacked_file& file, std::string& error);

// The file's copy made, where the members have none yet; false (error set)
// when it cannot be.
bool make_copy(stack_run& run, stacked_file& file, std::string& error);

// The copies made, and the folders made for them, removed.
void remove_copies(stack_run& run);

// Whether every file the members change is where the whole stack leaves
// it, by the identities the members record of each change (a kit's before
// and after, a script's header), chained member by member: a stack applied
// before, whose later members changed what earlier ones made. paths gets
// the files, in the order first named. False where a member records no
// identity of a change, where two changes of a file do not chain, or where
// a file is elsewhere.
bool stack_at_its_result(const stack_run& run, std::vector<std::string>& paths);

// The member's changes checked against the files' state, and where the
// stack can still be applied, made on the copies: a script, and a kit.
void stack_script(stack_run& run, std::size_t member);
void stack_kit(stack_run& run, std::size_t member);
