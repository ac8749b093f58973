// The plan of a view: a folder (the current directory) as it would be
// with scripts and kits applied in the order given, made without writing
// anything or copying any file. Every member is checked against what the
// ones before it leave, as check of a stack checks it; the files the
// members change become contents of pieces (view_content), a package
// changed entry by entry a view_package laid out anew. Where two members
// change one place (bytes, an entry, a file), the plan is refused naming
// both, or, with later_wins, the later stands and a note names both.
#pragma once

#include "byte_overlay.h"
#include "held_bytes.h"
#include "section_header.h"
#include "view_content.h"
#include "view_package.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One file the members name, as they leave it.
struct view_file {
    std::string path;        // in the folder: as found, or where it goes
    bool present = false;    // in the view
    bool changed = false;    // served from content, not from the folder's file
    int folder_source = -1;  // the folder's file, once a member looked at it
    view_content content;    // changed and present: its bytes
    bool structured = false; // content is package, laid out
    view_package package;
    long changed_by = -1;    // the member that last made, replaced or removed it whole
    bool patched_only = true;  // changed by byte patches alone so far
    bool start_known = false;
    recorded_file start;     // its identity in the folder
    bool now_known = false;
    recorded_file now;
    writer_writes writes;  // by member
    // The identity the kit that last changed it records for the result;
    // unknown once a script's bytes change it after.
    bool after_recorded = false;
    recorded_file recorded_after;
};

struct view_request {
    std::vector<std::string> members;  // scripts and kits, in load order
    std::vector<std::string> labels;   // how lines name them
    bool later_wins = false;
};

enum view_status { view_fits = 0, view_refused = 1, view_unreadable = 3 };

struct view_plan {
    content_sources sources;
    std::map<std::string, view_file> files;  // by folded path
    std::vector<std::string> order;          // their keys, as first named
    std::vector<std::string> lines;          // each member's check: "MEMBER: PATH: what"
    std::vector<std::string> notes;          // where a later member won: "PATH: place: LATER wins over EARLIER"
    bool refused = false;
    int status = view_fits;
};

void plan_view(const view_request& request, view_plan& plan);

// The file's bytes in the view: its content, or the folder's whole file.
view_content content_of(view_plan& plan, view_file& file);
