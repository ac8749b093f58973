// A dry run of a patch script against the files it names: the script read
// with patch's own reader and parser, every target opened as patch opens it
// (for reading and writing, without waiting on a FIFO) but only read. The
// sections run in script order over one state per target file, told apart
// by device and inode, so a section sees what the sections before it would
// have written, as in patch.
#pragma once

#include "byte_overlay.h"
#include "covered_offsets.h"
#include "regular_file.h"
#include "section_header.h"
#include "target_reader.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class section_outcome {
    applies,
    already_applied,   // every byte the CHA lines write is there already, or the file is the result
    does_not_apply,    // report says what patch would report
    cannot_be_opened,
    partly_applied,    // some changed bytes are new, the rest as before: report says how many
    not_the_file,      // neither the original nor the result the header records: report says both
};

struct script_target;

// What one FILE section would do.
struct section_result {
    std::string path;  // as its FILE line writes it
    section_outcome outcome = section_outcome::applies;
    std::string report;  // does_not_apply: "File too short." or the mismatch
    script_target* target = nullptr;
};

// What a target is by the digests of make's header.
enum class identity_match { unchecked, original, result, neither };

// The writes of one finished section.
struct section_writes {
    byte_overlay written;  // every byte its CHA lines write
    byte_overlay kept;     // when it failed: those before the failure, which patch writes
    bool failed = false;
    const byte_overlay& applied() const { return failed ? kept : written; }
};

// One target file, across every section that names it; its make_header is
// the one before its first FILE line.
struct script_target : make_header {
    std::string path;         // as the first FILE line that names it writes it
    file_identity identity;
    bool opened = true;       // false when a section could not open it
    std::uint64_t size = 0;   // as its first section found it
    std::uint64_t state_end = 0;  // end of the file once the finished sections ran
    std::vector<section_writes> sections;
    std::string failure;      // what the first section that does not apply reports
    identity_match known_as = identity_match::unchecked;
    bool collects_originals = false;  // collect_originals, or a file neither original nor result, to tell partly applied by
    bool partly_applied = false;      // found so by its identity
    std::string digest;       // with check_identity: the file's own, as it was found
    // With collect_originals: the bytes its VER lines give at offsets that
    // no CHA line before them wrote, that is, the bytes before the script;
    // and the offsets its CHA lines wrote so far and those originals hold,
    // so each VER line is placed with a lookup or two.
    byte_overlay originals;
    covered_offsets changed_so_far;
    covered_offsets originals_held;
    byte_overlay final;  // the sections' writes merged, once asked for, where there are several
};

enum class script_walk { read_to_end, cannot_be_read, unknown_command };

struct walk_result {
    script_walk how = script_walk::read_to_end;
    std::string error;  // cannot_be_read, unknown_command: one line saying why
    std::vector<std::unique_ptr<script_target>> targets;  // in the order the script first names them
};

struct walk_options {
    bool collect_originals = false;
    // Where make's header records both files, the target's size and digest
    // are compared with them first (collecting that target's originals).
    bool check_identity = false;
    // The script alone: no target is opened; every line's bytes are taken
    // (export, which reads what a script changes, not a file).
    bool script_only = false;
    // Called for each section once its last line is read; may be empty.
    std::function<void(const section_result&)> on_section;
    // How errors name the script; its path where empty.
    std::string label;
};

walk_result walk_script(const std::string& script_path, const walk_options& options);
// The same for a script open already (read from where it stands, and
// closed), named label in errors.
walk_result walk_script_stream(std::FILE* file, const std::string& label, const walk_options& options);

// The bytes that every section's CHA lines leave in the target, last write winning.
const byte_overlay& final_bytes(script_target& target);

// "not the file this script was made for: ..." with the three sizes and digests.
std::string not_the_file_report(const script_target& target);
