// conflicts: the places that two or more members of a stack change, a line
// each, named with the members in load order and whether they leave the
// same there: a range of bytes, an entry of a TRN package, or a whole file
// (made, removed or replaced, or changed by one member whole and by another
// in part). Nothing is opened but the members: the answer is about them.
#include "operation_support.h"

#include "ascii_case.h"
#include "kit_check.h"
#include "kit_file.h"
#include "printable.h"
#include "script_check.h"
#include "verb_shell.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class place_kind { bytes, entry, file };

// One place one member changes, and what it leaves there.
struct changed_place {
    place_kind kind = place_kind::file;
    std::size_t member = 0;
    std::string path;        // as the member names it
    std::string entry;       // entry: its name; the header texts are the entry ""
    std::uint64_t from = 0;  // bytes: [from, from + leaves.size())
    std::string leaves;      // the bytes, or the identity or "removed" of a file or entry
};

struct conflicts_run {
    std::vector<changed_place> places;
    int status = exit_success;
};

void add_script_bytes(conflicts_run& run, std::size_t member, walk_result& walked, const std::string* only)
{
    for (auto& target : walked.targets) {
        if (only != nullptr && dos_folded(target->path) != dos_folded(*only))
            continue;
        for (const auto& [offset, bytes] : final_bytes(*target))
            run.places.push_back({place_kind::bytes, member, target->path, "", offset, std::string(bytes)});
    }
}

// A member's places; false (the line said) where it cannot be read.
bool read_member(conflicts_run& run, const operation_context& context, std::size_t member)
{
    const std::string& path = context.members[member];
    const std::string& label = context.labels[member];
    if (!looks_like_fix_kit(path)) {
        walk_options options;
        options.script_only = true;
        options.label = label;
        walk_result walked = walk_script(path, options);
        if (walked.how != script_walk::read_to_end) {
            std::fprintf(context.err, "patchscript: %s\n", printable(walked.error).c_str());
            return false;
        }
        add_script_bytes(run, member, walked, nullptr);
        return true;
    }
    open_kit kit;
    std::string error;
    if (!open_fix_kit(path, kit, error)) {
        std::fprintf(context.err, "patchscript: %s: %s\n", printable(label).c_str(), printable(error).c_str());
        close_fix_kit(kit);
        return false;
    }
    if (kit.several_builds) {
        // The build the folder is: the places are that build's.
        bool whole = false;
        use_kit_build(kit, choose_kit_build(kit, target_fit_in_folder, whole));
    }
    walk_result walked;
    if (!kit.script.empty()) {
        walk_options options;
        options.script_only = true;
        walked = walk_kit_script(kit, label + " (its script)", options);
        if (walked.how != script_walk::read_to_end) {
            std::fprintf(context.err, "patchscript: %s\n", printable(walked.error).c_str());
            close_fix_kit(kit);
            return false;
        }
    }
    for (const kit_target& target : kit.kit.targets) {
        switch (target.action) {
        case kit_action::patch:
            add_script_bytes(run, member, walked, &target.path);
            break;
        case kit_action::whole:
        case kit_action::make:
            run.places.push_back({place_kind::file, member, target.path, "", 0, identity_text(target.after)});
            break;
        case kit_action::remove:
            run.places.push_back({place_kind::file, member, target.path, "", 0, "removed"});
            break;
        case kit_action::package:
            if (target.text1_before != target.text1_after || target.text2_before != target.text2_after)
                run.places.push_back({place_kind::entry, member, target.path, "", 0,
                                      target.text1_after + '\n' + target.text2_after});
            for (const kit_entry_change& change : target.changes)
                run.places.push_back({place_kind::entry, member, target.path, change.name, 0,
                                      change.kind == entry_change_kind::remove ? "removed"
                                                                               : identity_text(change.after)});
            break;
        }
    }
    close_fix_kit(kit);
    return true;
}

std::string members_named(const operation_context& context, const std::set<std::size_t>& members)
{
    std::string named;
    for (std::size_t member : members)
        named += (named.empty() ? "" : ", ") + printable(context.labels[member]);
    return named;
}

void say(conflicts_run& run, const operation_context& context, const std::string& path, const std::string& place,
         const std::set<std::size_t>& members, bool agree)
{
    std::fprintf(context.out, "%s: %s: %s: %s\n", printable(path).c_str(), place.c_str(),
                 members_named(context, members).c_str(), agree ? "the same" : "they differ");
    run.status = exit_negative;
}

// The ranges of one file's bytes that two or more members write, from
// edge to edge of the writes: a line for each stretch that one set of
// members writes, alike or not.
void byte_conflicts(conflicts_run& run, const operation_context& context, const std::string& path,
                    const std::vector<const changed_place*>& writes)
{
    struct stretch {
        std::uint64_t from;
        std::uint64_t to;
        std::set<std::size_t> members;
        bool agree;
    };
    std::set<std::uint64_t> edges;
    for (const changed_place* write : writes) {
        edges.insert(write->from);
        edges.insert(write->from + write->leaves.size());
    }
    std::vector<std::uint64_t> points(edges.begin(), edges.end());
    std::vector<stretch> stretches;
    auto add = [&stretches](std::uint64_t from, std::uint64_t to, const std::set<std::size_t>& members, bool agree) {
        if (!stretches.empty() && stretches.back().to == from && stretches.back().members == members &&
            stretches.back().agree == agree)
            stretches.back().to = to;
        else
            stretches.push_back({from, to, members, agree});
    };
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        std::uint64_t from = points[k];
        std::uint64_t to = points[k + 1];
        std::set<std::size_t> members;
        std::vector<std::string_view> bytes;  // each member's bytes of [from, to)
        for (const changed_place* write : writes) {
            if (write->from > from || write->from + write->leaves.size() < to)
                continue;
            bytes.push_back(std::string_view(write->leaves)
                                .substr(static_cast<std::size_t>(from - write->from), static_cast<std::size_t>(to - from)));
            members.insert(write->member);
        }
        if (members.size() < 2)
            continue;
        // Byte by byte: where they agree and where they do not.
        for (std::uint64_t at = from; at < to; ++at) {
            auto offset = static_cast<std::size_t>(at - from);
            bool agree = std::all_of(bytes.begin(), bytes.end(),
                                     [&](std::string_view each) { return each[offset] == bytes.front()[offset]; });
            add(at, at + 1, members, agree);
        }
    }
    for (const stretch& each : stretches)
        say(run, context, path,
            each.to - each.from == 1 ? "byte " + hex_offset(each.from)
                                     : "bytes " + hex_offset(each.from) + "-" + hex_offset(each.to - 1),
            each.members, each.agree);
}

} // namespace

int conflicts_operation(const operation_context& context)
{
    conflicts_run run;
    bool readable = true;
    for (std::size_t member = 0; member < context.members.size(); ++member)
        readable = read_member(run, context, member) && readable;
    if (!readable)
        return exit_io_failed;
    // By file, as DOS names one: every place of every member there.
    std::map<std::string, std::vector<const changed_place*>> by_file;
    std::vector<std::string> order;
    for (const changed_place& place : run.places) {
        std::string key = dos_folded(place.path);
        if (by_file.find(key) == by_file.end())
            order.push_back(key);
        by_file[key].push_back(&place);
    }
    for (const std::string& key : order) {
        const std::vector<const changed_place*>& places = by_file[key];
        const std::string& path = places.front()->path;
        std::set<std::size_t> members;
        std::set<std::size_t> whole;
        std::set<place_kind> kinds;
        for (const changed_place* place : places) {
            members.insert(place->member);
            kinds.insert(place->kind);
            if (place->kind == place_kind::file)
                whole.insert(place->member);
        }
        if (members.size() < 2)
            continue;
        // A member that changes the file whole, or members that change it
        // in different ways (bytes of a package and its entries): the file.
        if (!whole.empty() || kinds.size() > 1) {
            bool agree = whole.size() == members.size() && kinds.size() == 1;
            for (const changed_place* place : places)
                agree = agree && place->leaves == places.front()->leaves;
            say(run, context, path, "the file", members, agree);
            continue;
        }
        if (kinds.count(place_kind::bytes) != 0) {
            byte_conflicts(run, context, path, places);
            continue;
        }
        // Entries of one package, each by its name as DOS finds it.
        std::map<std::string, std::vector<const changed_place*>> by_entry;
        std::vector<std::string> entries;
        for (const changed_place* place : places) {
            std::string entry = dos_folded(place->entry);
            if (by_entry.find(entry) == by_entry.end())
                entries.push_back(entry);
            by_entry[entry].push_back(place);
        }
        for (const std::string& entry : entries) {
            const std::vector<const changed_place*>& changes = by_entry[entry];
            std::set<std::size_t> changers;
            bool agree = true;
            for (const changed_place* change : changes) {
                changers.insert(change->member);
                agree = agree && change->leaves == changes.front()->leaves;
            }
            if (changers.size() < 2)
                continue;
            say(run, context, path,
                changes.front()->entry.empty() ? std::string("the header texts")
                                               : "entry " + printable(changes.front()->entry),
                changers, agree);
        }
    }
    return run.status;
}
