// The "KIT" entry: one line a target or fact, words apart by one blank.
// Paths, names and texts are written with every byte that is not a visible
// ASCII character, and "%", as %XX; an empty one as "%".
#include "fix_kit.h"

#include "ascii_case.h"
#include "extract_path.h"
#include "kit_paths.h"
#include "kit_run_record.h"
#include "package_writer.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// These words are the list's format: read_kit_list matches the same five in its own table, so a
// new action needs its word in both places.
const char* action_word(kit_action action)
{
    switch (action) {
    case kit_action::patch: return "patch";
    case kit_action::whole: return "whole";
    case kit_action::make: return "make";
    case kit_action::remove: return "remove";
    case kit_action::package: return "package";
    }
    return "";
}

// The removal of an entry is written "delete", while the removal of a whole file is "remove".
// read_kit_list compares against these same three words.
const char* change_word(entry_change_kind kind)
{
    switch (kind) {
    case entry_change_kind::replace: return "replace";
    case entry_change_kind::remove: return "delete";
    case entry_change_kind::add: return "add";
    }
    return "";
}

// Lower-case digits are taken too, though encode_kit_word writes only upper-case ones. A character
// that is no hex digit gives -1.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string identity_line(const char* indent, const char* side, const recorded_file& file)
{
    return std::string(indent) + side + " " + std::to_string(file.size) + " " + file.digest + "\n";
}

// Splits at every single blank and keeps empty words, so blanks are never skipped: " before 5 D"
// gives "", "before", "5", "D". read_kit_list counts on those leading empty words for the indent,
// and a doubled or trailing blank makes a word count wrong.
std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    // The bound takes in at == size, so an empty line still gives one empty word and words[0] can
    // be read without a check.
    while (at <= line.size()) {
        std::size_t blank = line.find(' ', at);
        if (blank == std::string::npos)
            blank = line.size();
        words.push_back(line.substr(at, blank - at));
        at = blank + 1;
    }
    return words;
}

bool number_of(const std::string& word, std::uint64_t limit, std::uint64_t& value)
{
    // Signs, blanks and an empty word are refused here because strtoull would take them. Twenty
    // digits are enough for any 64-bit value; a 20-digit number that overflows comes back as the
    // largest one, which the limits used in this file then refuse.
    if (word.empty() || word.size() > 20 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoull(word.c_str(), nullptr, 10);
    return value <= limit;
}

// Upper-case hex is refused, since same_identity and same_build compare digests as plain text and
// one digest must have one spelling.
bool digest_word(const std::string& word)
{
    return word.size() == 64 && word.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

std::string encode_kit_word(const std::string& text)
{
    // A lone "%" cannot be mistaken for a text that is a percent sign, which is written "%25".
    // Without it an empty text would leave an empty word.
    if (text.empty())
        return "%";
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: as a signed char, one of 0x80 or above would be negative and
    // index before the digits. "a b%" comes out as "a%20b%25", with no blank left to split the
    // word.
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7F || c == '%') {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool decode_kit_word(const std::string& word, std::string& text)
{
    text.clear();
    if (word == "%")
        return true;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (word[k] != '%') {
            text += word[k];
            continue;
        }
        // Both digits must lie inside the word: "%41" has size 3 and passes with k at 0, "%4" is
        // refused. On false, text holds what was decoded up to there.
        if (k + 2 >= word.size())
            return false;
        int high = hex_value(word[k + 1]);
        int low = hex_value(word[k + 2]);
        if (high < 0 || low < 0)
            return false;
        text += static_cast<char>(high * 16 + low);
        k += 2;
    }
    return true;
}

bool same_identity(const recorded_file& a, const recorded_file& b)
{
    return a.size == b.size && a.digest == b.digest;
}

std::string identity_text(const recorded_file& file)
{
    return std::to_string(file.size) + " bytes, SHA-256 " + file.digest;
}

bool has_before(kit_action action)
{
    return action != kit_action::make;
}

bool has_after(kit_action action)
{
    return action != kit_action::remove;
}

// target counts from 0 here and from 1 in the name: payload_name(0, "new") is "1/new".
std::string payload_name(std::size_t target, const char* side)
{
    return std::to_string(target + 1) + "/" + side;
}

// Both numbers are raised by one: payload_name(1, 0, "old") is "2/1/old", the first change of the
// second target.
std::string payload_name(std::size_t target, std::size_t change, const char* side)
{
    return std::to_string(target + 1) + "/" + std::to_string(change + 1) + "/" + side;
}

std::string kit_path_problem(const std::string& path)
{
    if (path.empty())
        return "is empty";
    // A word of the list can bring one in as %00.
    if (path.find('\0') != std::string::npos)
        return "holds a zero byte, which no path can";
    // Compared folded, so that another letter case of the record's name is refused as well.
    if (dos_folded(path) == dos_folded(KIT_RUN_RECORD))
        return "is the file a run holds the folder by";
    if (const char* suffix = work_name_suffix(path))
        return std::string("ends in ") + suffix + ", a name apply gives its own work files";
    // Any "X:", not only a drive letter: a kit means one thing on every system.
    if (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'))
        return "names a file outside the folder the kit is applied in";
    // Both kinds of slash part the path on every system, so "a\..\b" is refused even where a
    // backslash is an ordinary character. The bound takes in at == size, so a trailing slash gives
    // a last empty part: "a/" is refused, as "a//b" is.
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find_first_of("/\\", at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        if (part == "..")
            return "names a file outside the folder the kit is applied in";
        if (part.empty() || part == ".")
            return "holds an empty part or \".\"";
        at = end + 1;
    }
    // And what extract refuses on this system: on Windows the names of
    // devices (CON, COM1...) and the characters it does not take (":"
    // would name a stream of another file).
    extract_path parts;
    if (const char* problem = check_extract_path(path, native_path_rules, parts))
        return problem;
    return "";
}

std::string shared_entry_name(std::size_t number)
{
    return "data/" + std::to_string(number + 1);
}

std::string build_script_name(std::size_t build)
{
    return std::to_string(build + 1) + "/script";
}

namespace {

// Empty names write no line. A list of version 1 depends on that: read_kit_list takes "carried"
// only in a list of builds, so a kit given to write_kit_manifest must have these names empty to be
// read back.
std::string carried_lines(const char* indent, const std::string& old_entry, const std::string& new_entry)
{
    std::string text;
    if (!old_entry.empty())
        text += std::string(indent) + "carried old " + encode_kit_word(old_entry) + "\n";
    if (!new_entry.empty())
        text += std::string(indent) + "carried new " + encode_kit_word(new_entry) + "\n";
    return text;
}

// The indent carries the structure: none for a target, one blank for its facts and its changes,
// two for the facts of a change. The reader gives each fact to the latest target or change, so the
// lines of one must follow it before the next begins, as in "package P", " replace 3 N", "  before
// 5 D".
std::string target_lines(const fix_kit& kit)
{
    std::string text;
    for (const kit_target& target : kit.targets) {
        text += std::string(action_word(target.action)) + " " + encode_kit_word(target.path) + "\n";
        if (has_before(target.action))
            text += identity_line(" ", "before", target.before);
        if (has_after(target.action))
            text += identity_line(" ", "after", target.after);
        text += carried_lines(" ", target.carried_old, target.carried_new);
        if (target.action != kit_action::package)
            continue;
        text += " slots " + std::to_string(target.slots_before) + " " + std::to_string(target.slots_after) + "\n";
        text += " text1 " + encode_kit_word(target.text1_before) + " " + encode_kit_word(target.text1_after) + "\n";
        text += " text2 " + encode_kit_word(target.text2_before) + " " + encode_kit_word(target.text2_after) + "\n";
        for (const kit_entry_change& change : target.changes) {
            text += std::string(" ") + change_word(change.kind) + " " + std::to_string(change.index) + " " +
                    encode_kit_word(change.name) + "\n";
            if (change.kind != entry_change_kind::add)
                text += identity_line("  ", "before", change.before);
            if (change.kind != entry_change_kind::remove)
                text += identity_line("  ", "after", change.after);
            text += carried_lines("  ", change.carried_old, change.carried_new);
        }
    }
    return text;
}

} // namespace

std::string write_kit_manifest(const fix_kit& kit)
{
    return std::string(KIT_MANIFEST_FIRST_LINE) + "\n" + target_lines(kit);
}

std::string write_kit_builds(const std::vector<fix_kit>& builds)
{
    std::string text = std::string(KIT_MANIFEST_FIRST_LINE_BUILDS) + "\n";
    for (const fix_kit& build : builds)
        text += "build " + encode_kit_word(build.label) + "\n" + target_lines(build);
    return text;
}

namespace {

// One build's targets, checked as every list's are.
bool check_targets(const fix_kit& kit, std::string& error);

// Two builds are one where they name the same files with the same
// identities before: no folder could tell them apart.
bool same_build(const fix_kit& a, const fix_kit& b)
{
    // With equal counts, finding each of b's files in a is enough, provided no path comes twice
    // within a build; check_targets has made sure of that before this is called.
    if (a.targets.size() != b.targets.size())
        return false;
    std::map<std::string, std::string> before;
    // A file to be made has no identity before and is held as "", which no identity_text equals,
    // so a build that makes a path differs from one that patches it. Identities after are not
    // compared: builds that start alike are one even if their results differ.
    for (const kit_target& target : a.targets)
        before[dos_folded(target.path)] = has_before(target.action) ? identity_text(target.before) : "";
    for (const kit_target& target : b.targets) {
        auto found = before.find(dos_folded(target.path));
        if (found == before.end() || found->second != (has_before(target.action) ? identity_text(target.before) : ""))
            return false;
    }
    return true;
}

} // namespace

bool read_kit_list(const std::string& text, std::vector<fix_kit>& builds, bool& several, std::string& error)
{
    builds.clear();
    std::istringstream lines(text);
    std::string line;
    std::size_t number = 0;
    // Gives false so that a refusal can be returned in one statement. number is captured by
    // reference and names the line being read at that moment.
    auto wrong = [&](const std::string& why) {
        error = "line " + std::to_string(number) + " of its list " + why;
        return false;
    };
    several = false;
    // For an empty text getline fails and line stays empty, which falls to the refusal of the
    // first line below.
    if (std::getline(lines, line) && line == KIT_MANIFEST_FIRST_LINE_BUILDS) {
        several = true;
    } else if (line != KIT_MANIFEST_FIRST_LINE) {
        error = "its list does not begin \"" + std::string(KIT_MANIFEST_FIRST_LINE) + "\" or \"" +
                KIT_MANIFEST_FIRST_LINE_BUILDS + "\"";
        return false;
    } else {
        // A list of version 1 has no "build" line, so its one build is put here, without a label,
        // for the targets to go into.
        builds.emplace_back();
    }
    number = 1;
    while (std::getline(lines, line)) {
        ++number;
        std::vector<std::string> words = words_of(line);
        // One blank marks any fact of a target and two mark a fact of a change, so in_change
        // implies in_target.
        bool in_target = !line.empty() && line[0] == ' ';
        bool in_change = line.size() > 1 && line[0] == ' ' && line[1] == ' ';
        // In a list of version 1 "build" is not special and is refused below as an unknown target.
        if (several && !in_target && words[0] == "build") {
            fix_kit build;
            if (words.size() != 2 || !decode_kit_word(words[1], build.label))
                return wrong("is not a build");
            builds.push_back(build);
            continue;
        }
        if (builds.empty())
            return wrong("comes before any build");
        fix_kit& kit = builds.back();
        if (!in_target) {
            kit_target target;
            // The order must be that of kit_action's enumerators, since the index found is cast to
            // the enum.
            const char* actions[] = {"patch", "whole", "make", "remove", "package"};
            bool known = false;
            for (int k = 0; k < 5; ++k)
                if (words[0] == actions[k]) {
                    target.action = static_cast<kit_action>(k);
                    known = true;
                }
            if (!known || words.size() != 2 || !decode_kit_word(words[1], target.path))
                return wrong("is not a target");
            kit.targets.push_back(target);
            continue;
        }
        if (kit.targets.empty())
            return wrong("comes before any target");
        kit_target& target = kit.targets.back();
        // Drops the empty words that the indent left, so words[0] is the fact's own name at either
        // depth.
        words.erase(words.begin(), words.begin() + (in_change ? 2 : 1));
        if (words.empty())
            return wrong("is empty");
        std::uint64_t value = 0;
        // In a list of version 1 the word falls through to the refusals below.
        if (words[0] == "carried" && several) {
            std::string entry;
            if (words.size() != 3 || (words[1] != "old" && words[1] != "new") || !decode_kit_word(words[2], entry))
                return wrong("is not a carried entry");
            if (in_change && target.changes.empty())
                return wrong("comes before any entry");
            std::string& held = in_change ? (words[1] == "old" ? target.changes.back().carried_old
                                                                 : target.changes.back().carried_new)
                                          : (words[1] == "old" ? target.carried_old : target.carried_new);
            held = entry;
            continue;
        }
        if (words[0] == "before" || words[0] == "after") {
            // The limit keeps every size within what a signed 64-bit number holds.
            if (words.size() != 3 || !number_of(words[1], UINT64_MAX / 2, value) || !digest_word(words[2]))
                return wrong("is not a size and a SHA-256");
            recorded_file file{value, words[2]};
            // A fact given twice is not refused; the later line replaces the earlier. Two-blank
            // facts under a target that is no package end here, because such a target can have no
            // changes.
            if (in_change) {
                if (target.changes.empty())
                    return wrong("comes before any entry");
                (words[0] == "before" ? target.changes.back().before : target.changes.back().after) = file;
            } else {
                (words[0] == "before" ? target.before : target.after) = file;
            }
            continue;
        }
        // What is left are the facts of a package, all at one blank.
        if (in_change || target.action != kit_action::package)
            return wrong("is not a fact of this target");
        if (words[0] == "slots") {
            std::uint64_t after = 0;
            // Each count must fit 16 bits, so the casts below lose nothing; 65535 is the largest
            // taken.
            if (words.size() != 3 || !number_of(words[1], 0xFFFF, value) || !number_of(words[2], 0xFFFF, after))
                return wrong("is not two counts of slots");
            target.slots_before = static_cast<std::uint32_t>(value);
            target.slots_after = static_cast<std::uint32_t>(after);
        } else if (words[0] == "text1" || words[0] == "text2") {
            std::string& before = words[0] == "text1" ? target.text1_before : target.text2_before;
            std::string& after = words[0] == "text1" ? target.text1_after : target.text2_after;
            if (words.size() != 3 || !decode_kit_word(words[1], before) || !decode_kit_word(words[2], after))
                return wrong("is not two texts");
        } else {
            // Anything else has to be a change. It is added with its identities still empty; the
            // two-blank lines that follow fill them, and check_targets refuses it if they never
            // came.
            kit_entry_change change;
            if (words[0] == "replace")
                change.kind = entry_change_kind::replace;
            else if (words[0] == "delete")
                change.kind = entry_change_kind::remove;
            else if (words[0] == "add")
                change.kind = entry_change_kind::add;
            else
                return wrong("is not a fact this version knows");
            if (words.size() != 3 || !number_of(words[1], 0xFFFF, value) || !decode_kit_word(words[2], change.name))
                return wrong("is not an entry");
            change.index = static_cast<std::uint32_t>(value);
            target.changes.push_back(change);
        }
    }
    // Only a list of version 2 can come here, with nothing after its first line. A list of version
    // 1 with no targets has its one empty build and is accepted.
    if (builds.empty()) {
        error = "has no build";
        return false;
    }
    // Each build is checked by itself before it is compared with the earlier ones, so same_build
    // only sees builds whose paths are unique. Builds 1, 2 and 3 are compared as 2 with 1, then 3
    // with 1 and 3 with 2.
    for (std::size_t b = 0; b < builds.size(); ++b) {
        if (!check_targets(builds[b], error))
            return false;
        if (several && builds[b].targets.empty()) {
            error = "has a build with no target: " + builds[b].label;
            return false;
        }
        for (std::size_t earlier = 0; earlier < b; ++earlier)
            if (same_build(builds[earlier], builds[b])) {
                error = "has two builds that are one: " + builds[earlier].label + " and " + builds[b].label +
                        " name the same files with the same identities";
                return false;
            }
    }
    return true;
}

namespace {

// Runs once the whole list is read, because a target's identities come on lines after its own. The
// first problem found ends the check, and error then names the file instead of a line.
bool check_targets(const fix_kit& kit, std::string& error)
{
    // Folded path to the path as the list wrote it, so that the error can show both spellings.
    std::map<std::string, std::string> folded_paths;
    for (const kit_target& target : kit.targets) {
        std::string folded = dos_folded(target.path);
        // emplace leaves the earlier entry in place when the folded path is already there, so
        // folded_paths[folded] below is the first of the two.
        if (!folded_paths.emplace(folded, target.path).second) {
            error = "names " + folded_paths[folded] + " and " + target.path + ", one file where letter case is not told apart";
            return false;
        }
        std::string problem = kit_path_problem(target.path);
        if (!problem.empty()) {
            error = "names " + target.path + ", which " + problem;
            return false;
        }
        // Only the texts the package is to have afterwards are held to text_problem; those from
        // before are not checked.
        for (const std::string* text : {&target.text1_after, &target.text2_after})
            if (const char* text_fault = text_problem(*text)) {
                error = "gives " + target.path + " a header text that " + text_fault;
                return false;
            }
        // The name of a removed entry is exempt, as it will not stand in the package afterwards.
        for (const kit_entry_change& change : target.changes)
            if (const char* name_fault = change.kind == entry_change_kind::remove ? nullptr : text_problem(change.name)) {
                error = "names an entry " + change.name + " of " + target.path + ", which " + name_fault;
                return false;
            }
        // The digest shows whether the line was given, since a size of 0 is a valid size.
        // digest_word lets only 64 characters through, so an empty digest means that no such line
        // came.
        if ((has_before(target.action) && target.before.digest.empty()) ||
            (has_after(target.action) && target.after.digest.empty())) {
            error = "gives no identity for " + target.path;
            return false;
        }
        // An added entry needs no identity before and a removed one none after; a replaced entry
        // needs both.
        for (const kit_entry_change& change : target.changes)
            if ((change.kind != entry_change_kind::add && change.before.digest.empty()) ||
                (change.kind != entry_change_kind::remove && change.after.digest.empty())) {
                error = "gives no identity for entry " + change.name + " of " + target.path;
                return false;
            }
    }
    return true;
}

} // namespace
