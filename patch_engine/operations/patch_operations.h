// The patch operations, as patchscript's verbs and the web page run them:
// the one header above the patch engine. Each chooses by what its operands
// are: a patch script, a fix kit (told by its bytes) or several of them (a
// stack). Each returns the exit status of verb_shell.h; results go to out,
// errors to err, one line each, in patchscript's words.
#pragma once

#include "built_with.h"
#include "operation_context.h"

#include <string>
#include <vector>

// make ORIGINAL MODIFIED (folders too); with context.kit, make --kit KIT
// ORIGDIR MODDIR.
int make_patch(const operation_context& context);
// check and apply of one script or kit (first), or of context.members in
// the order given, each over the state the ones before it leave; with
// context.folder, in that folder.
int check_patch(const operation_context& context);
int apply_patch(const operation_context& context);
// conflicts of context.members (or the one patch): a line for each place
// two or more of them change; with context.folder, in that folder.
int conflicts_patch(const operation_context& context);
// reverse SCRIPT; with context.kit, reverse --kit UNDO KIT.
int reverse_patch(const operation_context& context);
// import PATCH ORIGINAL (first: the patch, second: the original).
int import_patch(const operation_context& context);
// export SCRIPT [ORIGINAL] as context.format.
int export_patch(const operation_context& context);
// page KIT: the fix-kit page of the kit, from context.page_template.
int page_of_kit(const operation_context& context);
// Whether a page's title is text it shows as it is: UTF-8, on one line.
bool page_title_is_plain(const std::string& title);

// The libraries the engine was built with, for --version: libgcrypt,
// liblzma, libbz2 (a null version for one left out).
std::vector<built_library> patch_engine_libraries();

// Whether the file at path is a fix kit, by its first bytes.
bool is_fix_kit(const std::string& path);

// The paths of the targets a script's FILE lines or a kit names, in order;
// false when it cannot be read.
bool patch_targets(const std::string& path, std::vector<std::string>& targets);
