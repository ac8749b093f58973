// What a patch operation is asked to do: the operands and options of one
// patchscript verb, and where its results and errors go. Every operation
// returns the exit status of verb_shell.h; results go to out, errors to
// err, one line each, in patchscript's words.
#pragma once

#include "patch_formats.h"

#include <cstdio>
#include <string>
#include <vector>

struct operation_context {
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    std::string patch;     // check, apply, reverse, export: the SCRIPT or KIT; import: the PATCH
    std::string original;  // make: ORIGINAL (ORIGDIR); import, export: the ORIGINAL
    std::string modified;  // make: MODIFIED (MODDIR)
    std::string name;    // make: --name, the FILE path to write instead
    bool skip_identity = false;  // check, apply: --skip-identity, the VER lines alone decide
    patch_format format = patch_format::ips;  // export: --ips, --bps, --vcdiff
    std::string written_kit;  // make --kit KIT, reverse --kit UNDO: the kit written
    // make --kit of several builds: ORIGDIR MODDIR of each pair, in order,
    // and the --label given after each pair ("" where none is).
    std::vector<std::string> folder_pairs;
    std::vector<std::string> build_labels;
    std::string folder;  // check, apply: -C FOLDER, entered before the members are read
    std::vector<std::string> members;  // check, apply of several: the scripts and kits in order
    std::vector<std::string> labels;   // and how messages name them (-C makes members absolute)
    // page: the page's template, --title (empty: from the kit's name),
    // --readme, and -o, which must name neither the kit nor the readme.
    std::string page_template;
    std::string page_title;
    std::string page_readme;
    std::string page_output;
};

// How messages name the script or kit: as the command line gave it, also
// where -C made the path absolute.
inline const std::string& patch_label(const operation_context& context)
{
    return context.labels.empty() ? context.patch : context.labels.front();
}
