#include "kit_check.h"
#include "kit_paths.h"
#include "kit_run_record.h"

#include "dos_path.h"
#include "input_file.h"
#include "name_index.h"
#include "package_entry_input.h"
#include "package_walk.h"
#include "printable.h"
#include "replace_file.h"
#include "open_failure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

namespace {

namespace fs = std::filesystem;

} // namespace

std::string kit_not_the_file_report(const kit_target& target, const recorded_file& found)
{
    std::string text = "not the file this kit was made for: it is " + identity_text(found) + "; the kit ";
    switch (target.action) {
    case kit_action::make:
        return text + "makes " + identity_text(target.after) + " where nothing is";
    case kit_action::remove:
        return text + "removes " + identity_text(target.before);
    default:
        return text + "turns " + identity_text(target.before) + " into " + identity_text(target.after);
    }
}

namespace {

// The texts and the data's identity of an entry of a package.
bool entry_matches(const entry_head& entry, std::size_t k, const entry_identity& identity_of, const entry_head& carried,
                   const recorded_file& identity)
{
    if (entry.text2 != carried.text2 || entry.text3 != carried.text3 || entry.data_size != identity.size)
        return false;
    recorded_file found;
    return identity_of(k, found) && same_identity(found, identity);
}

void check_package(kit_check& check, std::size_t number, kit_verdict& verdict)
{
    package_source source;
    errno = 0;
    if (!open_package_source(verdict.path, source, READ_AHEAD_SPARSE)) {
        verdict.state = kit_state::cannot_be_opened;
        verdict.report = system_reason(errno);
        return;
    }
    judge_package_source(check, number, source, stream_io(source.file), verdict);
    close_package_source(source);
}

void judge_target(kit_check& check, std::size_t number, const std::string& looked_at,
                  const std::map<std::string, section_result>& sections, kit_verdict& verdict);

// True when found, a path as the folder holds it, is path letter for
// letter, whichever separator each uses.
bool spelled_as(const std::string& found, const std::string& path)
{
    if (found.size() != path.size())
        return false;
    for (std::size_t k = 0; k < found.size(); ++k) {
        bool both_separators = (found[k] == '/' || found[k] == '\\') && (path[k] == '/' || path[k] == '\\');
        if (found[k] != path[k] && !both_separators)
            return false;
    }
    return true;
}

} // namespace

bool refuse_misspelled_removal(const kit_target& target, const std::string& found, kit_verdict& verdict)
{
    if (target.action != kit_action::remove || spelled_as(found, target.path))
        return false;
    verdict.state = kit_state::not_the_file;
    verdict.report = "not the file this kit was made for: it is " + printable(found) + ", the " +
                     printable(target.path) + " the kit removes in another spelling, which its undo would not give back";
    return true;
}

namespace {

void check_target(kit_check& check, std::size_t number, const std::map<std::string, section_result>& sections)
{
    const kit_target& target = check.kit.kit.targets[number];
    kit_verdict& verdict = check.verdicts[number];
    verdict.path = find_in_folder(target.path);
    if (const char* problem = folder_on_the_way_problem(verdict.path)) {
        verdict.state = kit_state::cannot_be_opened;
        verdict.report = problem;
        return;
    }
    verdict.exists = something_at(verdict.path);
    // Only what a stopped run listed as its own is taken for its leftovers.
    std::string old_path = verdict.path + KIT_OLD_SUFFIX;
    bool old_listed = listed_work_file(check.stopped, old_path);
    if (!verdict.exists && old_listed) {
        verdict.from_old = true;  // apply renames it back first
        verdict.exists = true;
    }
    verdict.old_left = !verdict.from_old && old_listed;
    verdict.new_left = listed_work_file(check.stopped, verdict.path + KIT_NEW_SUFFIX);
    if (verdict.exists && refuse_misspelled_removal(target, verdict.path, verdict))
        return;
    std::string found = verdict.path;
    if (verdict.exists && !verdict.from_old)
        verdict.stamp = stamp_of_path(verdict.path);
    judge_target(check, number, verdict.from_old ? old_path : verdict.path, sections, verdict);
    verdict.path = found;
}

} // namespace

void check_kit_target_at(kit_check& check, std::size_t number, const std::string& content, bool exists,
                         kit_verdict& verdict)
{
    verdict.path = content;
    verdict.exists = exists;
    judge_target(check, number, content, {}, verdict);
}

namespace {

void judge_target(kit_check& check, std::size_t number, const std::string& looked_at,
                  const std::map<std::string, section_result>& sections, kit_verdict& verdict)
{
    const kit_target& target = check.kit.kit.targets[number];
    std::error_code error;
    if (verdict.exists && fs::symlink_status(looked_at, error).type() != fs::file_type::regular) {
        verdict.state = kit_state::cannot_be_opened;
        verdict.report = "is not a regular file, and a kit changes only those";
        return;
    }
    if (!verdict.exists) {
        if (target.action == kit_action::make) {
            verdict.state = kit_state::applies;
        } else if (target.action == kit_action::remove) {
            verdict.state = kit_state::already_applied;
        } else {
            verdict.state = kit_state::cannot_be_opened;
            verdict.report = "is not there";
        }
        return;
    }
    if (!check.reading_only && !may_write_file(looked_at)) {
        verdict.state = kit_state::cannot_be_opened;
        verdict.report = std::string("cannot be written: ") + system_reason(errno != 0 ? errno : EACCES);
        return;
    }
    if (target.action == kit_action::package) {
        verdict.path = looked_at;
        check_package(check, number, verdict);
        return;
    }
    if (!identity_of_file(looked_at, verdict.found)) {
        verdict.state = kit_state::cannot_be_opened;
        verdict.report = std::string("cannot be read whole: ") + system_reason(errno);
        return;
    }
    auto section = sections.find(target.path);
    if (has_before(target.action) && same_identity(verdict.found, target.before)) {
        // The file is the original: the script's VER lines must hold in it,
        // for the undo is made of them.
        if (target.action == kit_action::patch && section != sections.end() &&
            section->second.outcome == section_outcome::does_not_apply) {
            verdict.state = kit_state::not_the_file;
            verdict.report = "is the original the kit records, and its script does not apply to it (the kit is "
                             "damaged): " + section->second.report;
            return;
        }
        verdict.state = kit_state::applies;
        return;
    }
    if (has_after(target.action) && same_identity(verdict.found, target.after)) {
        verdict.state = kit_state::already_applied;
        return;
    }
    if (target.action == kit_action::patch && !verdict.from_old && section != sections.end() &&
        section->second.outcome == section_outcome::partly_applied) {
        verdict.state = kit_state::partly_applied;
        verdict.report = section->second.report;
        return;
    }
    verdict.state = kit_state::not_the_file;
    verdict.report = kit_not_the_file_report(target, verdict.found);
}

} // namespace

void judge_package_source(kit_check& check, std::size_t number, package_source& source, const package_io& io,
                          kit_verdict& verdict, const change_override& take_anyway)
{
    package_start start;
    package_damage damage;
    package_facts facts;
    walk_step step = walk_step::damaged;
    if (read_package_start(source, start, damage)) {
        package_walk walk = walk_entries(source, start, data_passing::jumped);
        while ((step = next_entry(walk)) == walk_step::entry)
            facts.heads.push_back(walk.entry);
        damage = walk.damage;
    }
    if (step != walk_step::end) {
        verdict.state = kit_state::not_the_file;
        verdict.report = "not the package this kit was made for: " +
                         std::string(damage.read_failed ? "it cannot be read: " + describe_damage(damage)
                                                        : "it is no TRN package whole: " + describe_damage(damage));
        return;
    }
    facts.text1 = start.text1;
    facts.text2 = start.text2;
    facts.declared = start.declared_count;
    entry_identity identity_of = [&](std::size_t k, recorded_file& identity) {
        package_entry_input entry_source;
        input_file input;
        open_entry_input(entry_source, io, facts.heads[k], input);
        return identity_of_input(input, identity);
    };
    judge_package_target(check, number, facts, identity_of, verdict, take_anyway);
}

void judge_package_target(kit_check& check, std::size_t number, const package_facts& facts,
                          const entry_identity& identity_of, kit_verdict& verdict, const change_override& take_anyway)
{
    const kit_target& target = check.kit.kit.targets[number];
    verdict.heads = facts.heads;
    verdict.changes.clear();
    name_index names;
    std::map<std::string, int> counts;
    for (std::size_t k = 0; k < verdict.heads.size(); ++k) {
        add_indexed_name(names, verdict.heads[k].name, static_cast<std::uint32_t>(k));
        ++counts[verdict.heads[k].name];
    }
    std::vector<std::string> conflicts;
    std::size_t pending = 0;
    std::size_t done = 0;
    auto text_state = [&](const std::string& now, const std::string& before, const std::string& after,
                          const char* which, bool& text_pending) {
        if (before == after)
            return;  // a text the kit keeps is not looked at: another mod may have changed it
        if (now == after) {
            ++done;
        } else if (now == before) {
            text_pending = true;
            ++pending;
        } else {
            conflicts.push_back(std::string("its header text ") + which + " is neither the one before nor the one after");
        }
    };
    verdict.text1_now = facts.text1;
    verdict.slots_now = facts.declared;
    verdict.text2_now = facts.text2;
    text_state(facts.text1, target.text1_before, target.text1_after, "1", verdict.text1_pending);
    text_state(facts.text2, target.text2_before, target.text2_after, "2", verdict.text2_pending);
    // The slots the kit changes are still to be changed where the package
    // declares those it had, and changed where it declares the kit's (the
    // undo then gives the kit's count before, as for a text); another count
    // is another mod's, which apply keeps, and the kit's result then is the
    // package with that count.
    if (target.slots_before != target.slots_after) {
        if (facts.declared == target.slots_before)
            ++pending;
        else if (facts.declared == target.slots_after)
            ++done;
    }
    for (std::size_t j = 0; j < target.changes.size(); ++j) {
        const kit_entry_change& change = target.changes[j];
        found_change found;
        std::uint32_t at = find_indexed_name(names, change.name, true);
        if (at == NAME_AMBIGUOUS) {
            conflicts.push_back("two of its entries match " + change.name + " as DOS would");
            verdict.changes.push_back(found);
            continue;
        }
        if (at != NAME_NOT_FOUND && counts[verdict.heads[at].name] > 1) {
            conflicts.push_back("it holds two entries named " + change.name);
            verdict.changes.push_back(found);
            continue;
        }
        // An entry deleted comes back under the kit's name in the undo: it
        // must be that name exactly, or the undo would not give the package back.
        if (at != NAME_NOT_FOUND && change.kind == entry_change_kind::remove && verdict.heads[at].name != change.name) {
            conflicts.push_back("its entry " + verdict.heads[at].name + " is the " + change.name +
                                " the kit deletes in another spelling");
            verdict.changes.push_back(found);
            continue;
        }
        found.found = at == NAME_NOT_FOUND ? -1 : static_cast<long>(at);
        const entry_head* old = kit_entry(check.kit, payload_name(number, j, "old"));
        const entry_head* fresh = kit_entry(check.kit, payload_name(number, j, "new"));
        bool is_new = at != NAME_NOT_FOUND && fresh != nullptr &&
                      entry_matches(verdict.heads[at], at, identity_of, *fresh, change.after);
        bool is_old = at != NAME_NOT_FOUND && old != nullptr &&
                      entry_matches(verdict.heads[at], at, identity_of, *old, change.before);
        bool in_place = change.kind == entry_change_kind::remove ? at == NAME_NOT_FOUND : is_new;
        bool to_do = change.kind == entry_change_kind::add ? at == NAME_NOT_FOUND : is_old;
        if (in_place) {
            ++done;
        } else if (to_do || (take_anyway && take_anyway(j, found.found))) {
            found.pending = true;
            ++pending;
        } else if (change.kind == entry_change_kind::add) {
            conflicts.push_back("the name of the entry it adds, " + change.name + ", is taken by another entry");
        } else if (at == NAME_NOT_FOUND) {
            conflicts.push_back("it has no entry " + change.name);
        } else {
            conflicts.push_back("its entry " + change.name + " is neither the one the kit " +
                                (change.kind == entry_change_kind::remove ? "deletes" : "replaces") +
                                " nor its replacement");
        }
        verdict.changes.push_back(found);
    }
    if (!conflicts.empty()) {
        verdict.state = kit_state::not_the_file;
        verdict.report = "not the package this kit was made for: " + printable(conflicts.front()) +
                         (conflicts.size() > 1 ? " (and " + std::to_string(conflicts.size() - 1) + " more)" : "");
    } else if (pending == 0) {
        verdict.state = kit_state::already_applied;
    } else if (done > 0 && !target.changes.empty()) {
        verdict.state = kit_state::partly_applied;
        verdict.report = std::to_string(done) + " of its changes are made, " + std::to_string(pending) + " not yet";
    } else {
        verdict.state = kit_state::applies;
    }
}

bool identity_of_file(const std::string& path, recorded_file& identity)
{
    input_file input;
    errno = 0;
    open_input_file(path, input);
    if (input.state != input_state::opened) {
        close_input_file(input);
        return false;
    }
    bool whole = identity_of_input(input, identity);
    close_input_file(input);
    return whole;
}

namespace {

// The check of the kit's build in use; false (error set) where its script
// cannot be walked.
bool check_kit_build(kit_check& check, const std::string& named, std::string& error)
{
    check.walked = walk_result();
    check.verdicts.clear();
    std::map<std::string, section_result> sections;
    if (!check.kit.script.empty()) {
        walk_options options;
        options.collect_originals = true;
        options.on_section = [&](const section_result& section) {
            auto [at, added] = sections.emplace(section.path, section);
            if (!added && at->second.outcome != section_outcome::does_not_apply)
                at->second = section;
        };
        check.walked = walk_kit_script(check.kit, named + " (its script)", options);
        if (check.walked.how != script_walk::read_to_end) {
            error = check.walked.error;
            return false;
        }
    }
    std::map<std::string, script_target*> walked_by_path;
    for (const auto& target : check.walked.targets)
        walked_by_path[target->path] = target.get();  // the last of one path, as before
    check.verdicts.resize(check.kit.kit.targets.size());
    dos_lookup_scope lookups;  // the check makes nothing: each folder is listed once
    for (std::size_t k = 0; k < check.kit.kit.targets.size(); ++k) {
        check_target(check, k, sections);
        if (check.kit.kit.targets[k].action != kit_action::patch)
            continue;
        auto walked = walked_by_path.find(check.kit.kit.targets[k].path);
        if (walked != walked_by_path.end())
            check.verdicts[k].script = walked->second;
    }
    return true;
}

// How many of the build's targets the folder is as the build expects
// them: before, after, or on the way.
std::size_t fitting_targets(const kit_check& check)
{
    std::size_t fitting = 0;
    for (const kit_verdict& verdict : check.verdicts)
        fitting += verdict.state == kit_state::applies || verdict.state == kit_state::already_applied ||
                   verdict.state == kit_state::partly_applied;
    return fitting;
}

} // namespace

bool check_fix_kit(const std::string& kit_path, kit_check& check, std::string& error)
{
    std::string why;
    const std::string& named = check.label.empty() ? kit_path : check.label;
    if (!open_fix_kit(kit_path, check.kit, why)) {
        error = named + ": " + why;
        return false;
    }
    if (!check.stopped_known)
        check.stopped = stopped_run_work_files();
    if (!check.kit.several_builds)
        return check_kit_build(check, named, error);
    // The folder's build: the one all of whose targets are as it expects;
    // where none is, the one most of them are, whose lines then say which
    // files differ.
    std::size_t chosen = 0;
    std::size_t best = 0;
    std::size_t checked = 0;  // the build the check holds now
    bool whole = false;
    for (std::size_t b = 0; b < check.kit.builds.size() && !whole; ++b) {
        use_kit_build(check.kit, b);
        if (!check_kit_build(check, named, error))
            return false;
        checked = b;
        std::size_t fitting = fitting_targets(check);
        whole = fitting == check.verdicts.size();
        if (whole || fitting > best || b == 0) {
            chosen = b;
            best = fitting;
        }
    }
    // A build that fits whole ends the search, its check held; the nearest
    // one is checked again.
    if (chosen != checked) {
        use_kit_build(check.kit, chosen);
        if (!check_kit_build(check, named, error))
            return false;
    }
    check.build = chosen_build_line(check.kit, whole);
    return true;
}

int target_fit_of(const kit_target& target, bool present, const recorded_file* now, bool patched_before)
{
    if (!present)
        return target.action == kit_action::make || target.action == kit_action::remove ? 2 : 0;
    if (now == nullptr)
        return 0;
    if ((has_before(target.action) && same_identity(*now, target.before)) ||
        (has_after(target.action) && same_identity(*now, target.after)))
        return 2;
    return target.action == kit_action::package || (patched_before && target.action == kit_action::patch) ? 1 : 0;
}

int target_fit_in_folder(const kit_target& target)
{
    std::string path = find_in_folder(target.path);
    recorded_file found;
    bool present = something_at(path);
    bool read = present && identity_of_file(path, found);
    return target_fit_of(target, present, read ? &found : nullptr, false);
}

std::string verdict_line(const kit_target& target, const kit_verdict& verdict)
{
    std::string line = printable(target.path) + ": ";
    switch (verdict.state) {
    case kit_state::applies:
        line += target.action == kit_action::make ? "applies (it is made)"
                : target.action == kit_action::remove ? "applies (it is removed)"
                                                      : "applies";
        break;
    case kit_state::already_applied:
        line += "already applied";
        break;
    case kit_state::partly_applied:
        line += "partly applied: " + verdict.report;
        break;
    case kit_state::not_the_file:
        line += verdict.report;
        break;
    case kit_state::cannot_be_opened:
        line += "cannot be opened: " + verdict.report;
        break;
    }
    std::vector<std::string> left;
    if (verdict.from_old)
        left.push_back("it as " + printable(verdict.path) + KIT_OLD_SUFFIX + ", which apply renames back");
    if (verdict.old_left)
        left.push_back(printable(verdict.path) + KIT_OLD_SUFFIX + " beside it, which apply removes");
    if (verdict.new_left)
        left.push_back(printable(verdict.path) + KIT_NEW_SUFFIX + " beside it, which apply removes");
    for (std::size_t k = 0; k < left.size(); ++k)
        line += (k == 0 ? " (a stopped run left " : " and ") + left[k] + (k + 1 == left.size() ? ")" : "");
    return line;
}
