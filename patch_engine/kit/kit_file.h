// A fix kit's package: opened and read whole (every block length checked,
// every carried entry's data digested against the list) before any target
// is looked at, and written beside its path, renamed in only once whole.
#pragma once

#include "fix_kit.h"
#include "package_reader.h"
#include "package_source.h"
#include "script_check.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct open_kit {
    package_source source;
    package_start start;
    std::map<std::string, entry_head> entries;  // by name
    // The build in use: its targets, its section of the script (the patch
    // targets'), and where a kit of several builds carries what its list
    // names by a single build's entry names ("N/new"...).
    fix_kit kit;
    std::string script;
    std::map<std::string, std::string> aliases;
    // Every build of the kit: one, unless its list is of several.
    bool several_builds = false;
    std::vector<fix_kit> builds;
    std::vector<std::string> scripts;
    std::size_t build = 0;
};

// Makes build number the one in use.
void use_kit_build(open_kit& kit, std::size_t build);

// "build 2 of 3: LABEL", for the lines of a kit of several builds.
std::string build_line(const open_kit& kit);

// How a file is to a build's target: 0 not as it expects, 1 it may be (a
// package, whose entries tell), 2 as before or after, by its identity.
using target_fit = std::function<int(const kit_target& target)>;

// The build of a kit of several builds that a folder is: one all of whose
// targets may be as it expects, the fewest of them only possibly; else the
// one with the most known by their identities. whole says whether every
// target of it fits.
std::size_t choose_kit_build(const open_kit& kit, const target_fit& fit, bool& whole);

// "build 2 of 3: LABEL", and where the folder is no build whole, that it is
// the nearest.
std::string chosen_build_line(const open_kit& kit, bool whole);

// The header and header texts of the package at path; false where it
// begins as no package.
bool read_start_of_package(const std::string& path, package_start& start);

// True when path begins as a package whose header text 1 is a kit's.
bool looks_like_fix_kit(const std::string& path);

// Opens the kit and checks it; false with error ("cannot be read: ...",
// "is damaged: ...", "is not a fix kit: ...") when it cannot be used. Its
// script must hold a section for each patch target and no other, so no
// walk of it opens a file the list does not name.
bool open_fix_kit(const std::string& path, open_kit& kit, std::string& error);
void close_fix_kit(open_kit& kit);

// The walk of the kit's script with options, named label in errors; a
// script that cannot be put where the walk reads it is cannot_be_read.
walk_result walk_kit_script(const open_kit& kit, const std::string& label, const walk_options& options);

// The carried entry of that name, or null.
const entry_head* kit_entry(const open_kit& kit, const std::string& name);
package_io kit_io(open_kit& kit);

// What a new kit carries, one entry each: bytes in memory, a file, or an
// entry of another package.
struct kit_item {
    std::string name;
    std::string text2;
    std::string text3;
    std::string bytes;
    std::string path;           // a file, when not empty
    package_io from_io;         // an entry of a package, when read_at is set
    entry_head from_entry;
};

// Writes the kit at path (beside it, then renamed over it); false with
// error in one line when it cannot.
bool write_fix_kit(const std::string& path, const std::string& text2, std::vector<kit_item>& items, std::string& error);

// Size and SHA-256 of the data read from input (opened), to its length,
// copied to copy_to as it is read where that is given; false when it cannot
// be read whole or a copy's write fails.
struct input_file;
bool identity_of_input(input_file& input, recorded_file& identity, std::FILE* copy_to = nullptr);
