// A fix kit: one TRN package that carries a whole fix of a folder. Its
// entry "KIT" lists the targets, each with what it does and the identity
// (size and SHA-256) of the file before and after; the other entries carry
// what the targets need and no more:
//   patch    the file keeps or grows its length: a section of the entry
//            "script", in the patch script language (VER lines under every
//            change); a result shorter than the file cuts it there after
//   whole    the file is shortened: its new contents ("N/new") and old
//            ones ("N/old"), N counting the targets from 1
//   make     the file is new: "N/new"
//   remove   the file goes: "N/old"
//   package  a TRN package on both sides: its header texts before and
//            after, the slots it declares before and after, the entries replaced,
//            deleted and added, each with the identity of its data before
//            and after; "N/J/old" and "N/J/new" carry the entries, J
//            counting the changes of the target from 1 (the kit entry's
//            second and third texts are the entry's own).
// An untouched entry of a package is never carried.
#pragma once

#include "section_header.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Header text 1 of every kit, and the first line of its "KIT" entry.
constexpr const char* KIT_TEXT1 = "TRN fix kit";
constexpr const char* KIT_MANIFEST_FIRST_LINE = "TRN fix kit 1";
// A kit for several builds of a game: its list holds one target list per build.
constexpr const char* KIT_MANIFEST_FIRST_LINE_BUILDS = "TRN fix kit 2";
constexpr const char* KIT_MANIFEST_ENTRY = "KIT";
constexpr const char* KIT_SCRIPT_ENTRY = "script";

enum class kit_action { patch, whole, make, remove, package };

enum class entry_change_kind { replace, remove, add };

struct kit_entry_change {
    entry_change_kind kind = entry_change_kind::replace;
    std::uint32_t index = 0;  // replace, remove: in the package before; add: after
    std::string name;
    recorded_file before;  // the entry's data: replace, remove
    recorded_file after;   // replace, add
    // A kit of several builds: the kit's entries that carry the entry before
    // and after (contents the builds share are carried once).
    std::string carried_old;
    std::string carried_new;
};

struct kit_target {
    kit_action action = kit_action::patch;
    std::string path;  // relative to the folder, "/" between its parts
    recorded_file before;  // all but make
    recorded_file after;   // all but remove
    // package:
    std::uint32_t slots_before = 0;  // the slots the package declares, before and after
    std::uint32_t slots_after = 0;
    std::string text1_before;
    std::string text1_after;
    std::string text2_before;
    std::string text2_after;
    std::vector<kit_entry_change> changes;
    std::string carried_old;  // a kit of several builds: where its contents are carried
    std::string carried_new;
};

struct fix_kit {
    std::vector<kit_target> targets;
    std::string label;  // a kit of several builds: how this build is named
};

// A path, name or text as one word of a kit's lists: every byte that is not
// a visible ASCII character, and "%", as %XX; an empty one as "%". Decoding
// is false for a word that is not one.
std::string encode_kit_word(const std::string& text);
bool decode_kit_word(const std::string& word, std::string& text);

// Two files, or two entries' data, of one size and SHA-256.
bool same_identity(const recorded_file& a, const recorded_file& b);
// "N bytes, SHA-256 D".
std::string identity_text(const recorded_file& file);

bool has_before(kit_action action);
bool has_after(kit_action action);

// The "KIT" entry's text for the targets.
std::string write_kit_manifest(const fix_kit& kit);
// The "KIT" entry's text of a kit of several builds: after its first line,
// each build as "build LABEL", then its targets as one build's list has
// them, each carried content named by a fact "carried old|new ENTRY".
std::string write_kit_builds(const std::vector<fix_kit>& builds);
// The builds of a "KIT" entry's text (one, for a list of version 1), and
// whether it is a list of builds (version 2); false, with error saying
// where and why, when it is not one this version reads, or its builds
// contradict each other.
bool read_kit_list(const std::string& text, std::vector<fix_kit>& builds, bool& several, std::string& error);

// Where a kit of several builds carries contents the builds share, and
// each build's section of the script.
std::string shared_entry_name(std::size_t number);  // "data/N", N from 1
std::string build_script_name(std::size_t build);   // "B/script", B from 1

// The kit's entry names of a target's contents, and of a change's entry.
std::string payload_name(std::size_t target, const char* side);
std::string payload_name(std::size_t target, std::size_t change, const char* side);

// Why a kit may not name path, or "": a kit changes files below the folder
// it is applied in, never outside it.
std::string kit_path_problem(const std::string& path);
