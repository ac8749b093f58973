// The dry run of a fix kit over the folder it is applied in: every target
// found (as written, else as DOS finds it), its identity taken, and told
// apart as applies, already applied, partly applied or not the file; a
// package by the entries and texts the kit changes alone, so that one
// another mod changed elsewhere still takes the kit. Nothing is written.
#pragma once

#include "kit_file.h"
#include "kit_paths.h"
#include "package_reader.h"
#include "package_source.h"
#include "replace_file.h"
#include "script_check.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

enum class kit_state { applies, already_applied, partly_applied, not_the_file, cannot_be_opened };

// An entry of the package as the check found it, for the change at the
// same place in the target's changes.
struct found_change {
    bool pending = false;  // still to be made
    long found = -1;       // the entry of the package it concerns, where there is one
};

struct kit_verdict {
    kit_state state = kit_state::applies;
    std::string report;      // why, for every state but applies and already applied
    std::string path;        // where the target is, or goes
    bool exists = false;
    file_stamp stamp;        // of the file at path before it was read, for apply's commit
    recorded_file found;     // its size and SHA-256, where it exists (not a package)
    bool from_old = false;   // a stopped run left the file only under its old name
    bool new_left = false;   // a stopped run left a new content beside it
    bool old_left = false;   // and the file it replaced, beside the file
    // package:
    std::vector<found_change> changes;
    bool text1_pending = false;
    bool text2_pending = false;
    std::string text1_now;  // the header texts the package holds
    std::string text2_now;
    std::uint32_t slots_now = 0;  // and the slots it declares
    std::vector<entry_head> heads;  // every entry of the package, in order
    // patch: the target as the walk of the kit's script found it
    script_target* script = nullptr;
};

struct kit_check {
    open_kit kit;
    std::set<std::string> stopped;  // the work files a stopped run listed, folded
    bool stopped_known = false;     // set by the caller that holds the folder; else read
    walk_result walked;  // of the kit's script
    std::vector<kit_verdict> verdicts;  // one per target
    std::string label;  // how errors name the kit; its path where empty
    std::string build;  // a kit of several builds: the line that names the folder's
    // Nothing will be written (a view): a file that cannot be written is
    // taken as it is.
    bool reading_only = false;
};

// Opens the kit and checks every target; false with error (naming the kit)
// when the kit itself cannot be used.
bool check_fix_kit(const std::string& kit_path, kit_check& check, std::string& error);

// A file the kit removes, found at found under another spelling of the
// kit's name, is not the file this kit was made for, since its undo makes
// it again under the kit's name: verdict says so, and true is returned;
// false, verdict untouched, for any other target.
bool refuse_misspelled_removal(const kit_target& target, const std::string& found, kit_verdict& verdict);

// The verdict of target number against the file at content (exists false
// where nothing is there), as the check gives it for a file it found; a
// byte patch is told by its identity alone. Kept in verdict, whose path is
// content.
void check_kit_target_at(kit_check& check, std::size_t number, const std::string& content, bool exists,
                         kit_verdict& verdict);

// What the check of a package target looks at: its header texts, the
// slots it declares and every entry's head, in order.
struct package_facts {
    std::string text1;
    std::string text2;
    std::uint32_t declared = 0;
    std::vector<entry_head> heads;
};

// The identity of the data of entry k of the facts; false when it cannot
// be read whole.
using entry_identity = std::function<bool(std::size_t k, recorded_file& identity)>;

// Asked of a change whose entry (found, in the facts; -1 where the package
// has none of its name) is neither the one the kit expects nor its result:
// true takes the change as still to be made all the same (a later mod that
// wins over an earlier one).
using change_override = std::function<bool(std::size_t change, long found)>;

// The verdict of package target number against a package given by its
// facts, wherever they come from: the file a folder holds, or a package
// that earlier mods changed in a view. verdict.heads gets facts.heads.
void judge_package_target(kit_check& check, std::size_t number, const package_facts& facts,
                          const entry_identity& identity_of, kit_verdict& verdict,
                          const change_override& take_anyway = {});

// "not the file this kit was made for: it is ...; the kit ...".
std::string kit_not_the_file_report(const kit_target& target, const recorded_file& found);

// The same for the package source holds (opened, at its start), its
// entries' data read through io: a file, or a view's content.
void judge_package_source(kit_check& check, std::size_t number, package_source& source, const package_io& io,
                          kit_verdict& verdict, const change_override& take_anyway = {});

// How a file is to target, as choose_kit_build takes it: present or not,
// its identity (null where it cannot be read), and whether members before
// may have byte-patched it (then a byte patch made for the same original
// may still apply).
int target_fit_of(const kit_target& target, bool present, const recorded_file* now, bool patched_before);

// The same of the folder's file.
int target_fit_in_folder(const kit_target& target);

// One line for a target's verdict: "PATH: applies" and so on.
std::string verdict_line(const kit_target& target, const kit_verdict& verdict);

// The identity of the file at path: false when it cannot be read whole.
bool identity_of_file(const std::string& path, recorded_file& identity);
