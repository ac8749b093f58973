#include "view_plan.h"

#include "ascii_case.h"
#include "dos_path.h"
#include "byte_patch.h"
#include "held_bytes.h"
#include "hex_offset.h"
#include "open_failure.h"
#include "kit_check.h"
#include "kit_file.h"
#include "kit_paths.h"
#include "kit_prepare.h"
#include "printable.h"
#include "script_check.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

struct plan_run {
    const view_request* request = nullptr;
    view_plan* plan = nullptr;
};

void refuse(plan_run& run, int status)
{
    run.plan->refused = true;
    if (run.plan->status == view_fits || status == view_unreadable)
        run.plan->status = status;
}

const std::string& label_of(const plan_run& run, std::size_t member)
{
    return run.request->labels[member];
}

void add_line(plan_run& run, std::size_t member, const std::string& path, const std::string& what)
{
    run.plan->lines.push_back(printable(label_of(run, member)) + ": " + printable(path) + ": " + what);
}

// Where two members change one place: refused naming both, or the later
// taken with a note. True where the later is taken.
bool later_takes(plan_run& run, std::size_t member, std::size_t earlier, const std::string& path,
                 const std::string& place)
{
    if (run.request->later_wins) {
        run.plan->notes.push_back(printable(path) + ": " + place + ": " + printable(label_of(run, member)) +
                                  " wins over " + printable(label_of(run, earlier)));
        return true;
    }
    add_line(run, member, path, place + " is changed by " + printable(label_of(run, earlier)) +
                                    " too: the two cannot both be applied (with --later-wins the later stands)");
    refuse(run, view_refused);
    return false;
}

std::string strip_dot(std::string path)
{
    while (path.compare(0, 2, "./") == 0)
        path.erase(0, 2);
    return path;
}

view_file& file_named(plan_run& run, const std::string& path)
{
    std::string key = dos_folded(path);
    auto found = run.plan->files.find(key);
    if (found != run.plan->files.end())
        return found->second;
    view_file file;
    file.path = strip_dot(find_in_folder(path));
    file.present = something_at(file.path);
    run.plan->order.push_back(key);
    return run.plan->files.emplace(key, file).first->second;
}

// The folder's file opened as a source, where it was not yet.
bool open_folder_file(view_plan& plan, view_file& file)
{
    if (file.folder_source >= 0)
        return true;
    file.folder_source = plan.sources.open(file.path, file.path, true);
    return file.folder_source >= 0;
}

bool identity_now(view_plan& plan, view_file& file, recorded_file& identity)
{
    if (!file.now_known) {
        if (!file.changed && !open_folder_file(plan, file))
            return false;
        if (!identity_of_content(plan.sources, content_of(plan, file), file.now))
            return false;
        file.now_known = true;
        if (!file.changed && !file.start_known) {
            file.start = file.now;
            file.start_known = true;
        }
    }
    identity = file.now;
    return true;
}

void set_content(view_file& file, view_content content)
{
    file.content = std::move(content);
    file.changed = true;
    file.present = true;
    file.structured = false;
    file.now_known = false;
    file.after_recorded = false;
}

// The member that last changed the file, whole or by its bytes; -1 where
// none did.
long last_changer(const view_file& file)
{
    if (file.changed_by >= 0)
        return file.changed_by;
    return file.writes.empty() ? -1 : static_cast<long>(file.writes.back().first);
}

// The reader of a view's content, for the byte checks.
held_reader content_reader(const view_plan& plan, const view_content& content)
{
    return [&plan, &content](std::uint64_t offset, unsigned char* bytes, std::size_t count, std::size_t& got) {
        int fault = -1;
        return read_content(plan.sources, content, offset, bytes, count, got, fault) == content_read::done;
    };
}

void plan_byte_patch(plan_run& run, std::size_t member, const byte_patch& patch)
{
    view_plan& plan = *run.plan;
    view_file& file = file_named(run, patch.path);
    const byte_overlay& final = final_bytes(*patch.section);
    if (!file.present) {
        add_line(run, member, patch.path, "cannot be opened: is not there");
        refuse(run, view_refused);
        return;
    }
    recorded_file now;
    if (!identity_now(plan, file, now)) {
        add_line(run, member, patch.path, "cannot be opened: cannot be read whole: " + system_reason(errno));
        refuse(run, view_unreadable);
        return;
    }
    if (patch.identified && same_identity(now, patch.after)) {
        add_line(run, member, patch.path, "already applied");
        return;
    }
    std::string how = "applies";
    view_content current = content_of(plan, file);
    view_content verify_in = current;
    bool verify = true;
    if (patch.identified && !same_identity(now, patch.before)) {
        std::size_t other = 0;
        std::uint64_t offset = 0;
        if (file.patched_only && file.start_known && same_identity(file.start, patch.before)) {
            // Made for the original the folder holds, beside the others.
            if (find_write_otherwise(file.writes, final, other, offset) &&
                !later_takes(run, member, other, patch.path, "the byte at offset " + hex_offset(offset)))
                return;
            open_folder_file(plan, file);
            verify_in = view_content();
            append_file_range(verify_in, file.folder_source, 0, plan.sources.at(file.folder_source).size);
            how = "applies (made for the same original as the ones before)";
        } else if (holds_every_byte(final, content_reader(plan, current))) {
            add_line(run, member, patch.path, "already applied (every byte it writes is there)");
            return;
        } else if (last_changer(file) >= 0) {
            auto earlier = static_cast<std::size_t>(last_changer(file));
            if (!later_takes(run, member, earlier, patch.path, "the file"))
                return;
            verify = false;
            how = "applies (over " + printable(label_of(run, earlier)) + ")";
        } else {
            const char* made_by = patch.of_kit ? "kit" : "script";
            add_line(run, member, patch.path,
                     std::string("not the file this ") + made_by + " was made for: it is " + identity_text(now) +
                         "; the " + made_by + " turns " + identity_text(patch.before) + " into " +
                         identity_text(patch.after));
            refuse(run, view_refused);
            return;
        }
    }
    std::string report;
    if (verify && !verify_held_bytes(patch.section->originals, content_reader(plan, verify_in), report)) {
        add_line(run, member, patch.path, "cannot be opened: cannot be read whole: " + system_reason(errno));
        refuse(run, view_unreadable);
        return;
    }
    if (!report.empty()) {
        if (!patch.identified && holds_every_byte(final, content_reader(plan, current))) {
            add_line(run, member, patch.path, "already applied");
            return;
        }
        add_line(run, member, patch.path, "does not apply: " + report);
        refuse(run, view_refused);
        return;
    }
    add_line(run, member, patch.path, how);
    set_content(file, overlaid(current, final, patch.cut_to));
    file.writes.emplace_back(member, final);
    // A kit's patch laid over the file it was made for leaves what the kit
    // records; over another member's bytes, something of both.
    file.after_recorded = patch.of_kit && patch.identified && same_identity(now, patch.before);
    file.recorded_after = patch.after;
}

void plan_script(plan_run& run, std::size_t member)
{
    walk_options options;
    options.script_only = true;
    options.collect_originals = true;
    options.label = label_of(run, member);
    walk_result walked = walk_script(run.request->members[member], options);
    if (walked.how != script_walk::read_to_end) {
        run.plan->lines.push_back(printable(walked.error));
        refuse(run, walked.how == script_walk::cannot_be_read ? view_unreadable : view_refused);
        return;
    }
    for (const auto& section : walked.targets) {
        plan_byte_patch(run, member, patch_of_section(*section));
    }
}

// The package the file holds, entry by entry: as laid out by an earlier
// member, or as the folder's file holds it, whose heads the check read.
void take_package(view_plan& plan, view_file& file, const kit_verdict& verdict)
{
    if (file.structured)
        return;
    view_content whole = content_of(plan, file);
    file.package = view_package();
    file.package.text1 = verdict.text1_now;
    file.package.text2 = verdict.text2_now;
    file.package.declared = verdict.slots_now;
    for (const entry_head& head : verdict.heads)
        file.package.entries.push_back(entry_in(whole, head));
}

// A view's content read as a package is read.
struct content_package_reader {
    const content_sources* sources = nullptr;
    view_content content;
};

bool read_package_content(void* user, std::uint64_t offset, void* bytes, std::size_t count, std::size_t& got)
{
    auto* reader = static_cast<content_package_reader*>(user);
    int fault = -1;
    return read_content(*reader->sources, reader->content, offset, bytes, count, got, fault) == content_read::done;
}

// The check of a package target against the file's bytes, as check reads a
// package file: the folder's own, or what earlier members made of it byte by byte.
void judge_package_content(view_plan& plan, kit_check& check, std::size_t number, view_file& file,
                           kit_verdict& verdict)
{
    verdict.path = file.path;
    verdict.exists = true;
    if (!file.changed && !open_folder_file(plan, file)) {
        verdict.state = kit_state::cannot_be_opened;
        verdict.report = system_reason(errno);
        return;
    }
    content_package_reader reader;
    reader.sources = &plan.sources;
    reader.content = content_of(plan, file);
    package_io io;
    io.read_at = read_package_content;
    io.user = &reader;
    package_source source;
    open_package_io(io, reader.content.size(), source, READ_AHEAD_SPARSE);
    judge_package_source(check, number, source, io, verdict);
    close_package_source(source);
}

// The check of a package target against the package an earlier member laid out.
// said: a change met one an earlier member made, and a line naming both
// was said instead of the verdict's.
void judge_laid_out_package(plan_run& run, std::size_t member, kit_check& check, std::size_t number,
                            view_file& file, kit_verdict& verdict, bool& said)
{
    package_facts facts;
    facts.text1 = file.package.text1;
    facts.text2 = file.package.text2;
    facts.declared = file.package.declared;
    for (std::size_t k = 0; k < file.package.entries.size(); ++k) {
        const view_entry& entry = file.package.entries[k];
        entry_head head;
        head.index = k;
        head.name = entry.name;
        head.text2 = entry.text2;
        head.text3 = entry.text3;
        head.data_size = entry.data_size;
        facts.heads.push_back(head);
    }
    view_plan& plan = *run.plan;
    entry_identity identity_of = [&](std::size_t k, recorded_file& identity) {
        return identity_of_content(plan.sources, entry_data(file.package.entries[k]), identity);
    };
    change_override take_anyway = [&](std::size_t change, long found) {
        const kit_target& target = check.kit.kit.targets[number];
        std::string place = "its entry " + printable(target.changes[change].name);
        if (found < 0) {
            // Deleted by an earlier member: there is nothing left for the later to win over.
            auto deleted = file.package.deleted_by.find(dos_folded(target.changes[change].name));
            if (deleted == file.package.deleted_by.end() || said)
                return false;
            add_line(run, member, file.path, place + " is deleted by " +
                                                 printable(label_of(run, static_cast<std::size_t>(deleted->second))) +
                                                 ": the two cannot both be applied");
            refuse(run, view_refused);
            said = true;
            return false;
        }
        long earlier = file.package.entries[static_cast<std::size_t>(found)].changed_by;
        if (earlier < 0 || said)
            return false;
        if (later_takes(run, member, static_cast<std::size_t>(earlier), file.path, place))
            return true;
        said = true;
        return false;
    };
    verdict.path = file.path;
    verdict.exists = true;
    judge_package_target(check, number, facts, identity_of, verdict, take_anyway);
}

bool apply_package(plan_run& run, std::size_t member, kit_check& check, std::size_t number, view_file& file,
                   const kit_verdict& verdict, int kit_source)
{
    const kit_target& target = check.kit.kit.targets[number];
    take_package(*run.plan, file, verdict);
    package_plan planned = plan_package_result(target, verdict);
    view_package result;
    result.deleted_by = file.package.deleted_by;
    for (std::size_t j = 0; j < target.changes.size(); ++j)
        if (target.changes[j].kind == entry_change_kind::remove && verdict.changes[j].pending)
            result.deleted_by[dos_folded(target.changes[j].name)] = static_cast<long>(member);
    result.text1 = planned.text1;
    result.text2 = planned.text2;
    result.declared = planned.declared;
    for (const planned_entry& entry : planned.entries) {
        if (entry.kept >= 0) {
            result.entries.push_back(file.package.entries[static_cast<std::size_t>(entry.kept)]);
            continue;
        }
        const entry_head* carried = kit_entry(check.kit, payload_name(number, entry.change, "new"));
        view_entry made = new_entry(entry.name, carried->text2, carried->text3, carried->data_size, kit_source,
                                    carried->blocks_start);
        made.changed_by = static_cast<long>(member);
        result.entries.push_back(std::move(made));
    }
    view_content bytes;
    std::string problem;
    if (!lay_out_package(result, bytes, problem)) {
        add_line(run, member, target.path, "cannot be laid out: " + problem);
        refuse(run, view_refused);
        return false;
    }
    set_content(file, std::move(bytes));
    file.structured = true;
    file.package = std::move(result);
    return true;
}

// Whether path, in the folder, is a regular file (no link followed).
bool regular_file_at(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A kit's target that is not a byte patch nor a package: told by its
// identity, as check tells it, and against what the members before it
// made of the file, naming the member whose change it meets.
// taken: the later stands over an earlier member's change; said: it does
// not, and a line naming both was said instead of the verdict's.
void judge_changed_file(plan_run& run, std::size_t member, const kit_target& target, view_file& file,
                        kit_verdict& verdict, bool& taken, bool& said)
{
    verdict.path = file.path;
    verdict.exists = file.present;
    if (!file.present) {
        if (target.action == kit_action::make) {
            verdict.state = kit_state::applies;
        } else if (target.action == kit_action::remove) {
            verdict.state = kit_state::already_applied;
        } else if (file.changed_by >= 0) {
            // Removed by the earlier: the later makes it anew, or both are named.
            taken = later_takes(run, member, static_cast<std::size_t>(file.changed_by), file.path, "the file");
            said = !taken;
        } else {
            verdict.state = kit_state::cannot_be_opened;
            verdict.report = "is not there";
        }
        return;
    }
    if (!identity_now(*run.plan, file, verdict.found)) {
        verdict.state = kit_state::cannot_be_opened;
        verdict.report = "cannot be read whole: " + system_reason(errno);
        return;
    }
    if (has_before(target.action) && same_identity(verdict.found, target.before)) {
        verdict.state = kit_state::applies;
    } else if (has_after(target.action) && same_identity(verdict.found, target.after)) {
        verdict.state = kit_state::already_applied;
    } else {
        if (long earlier = last_changer(file); earlier >= 0) {
            taken = later_takes(run, member, static_cast<std::size_t>(earlier), file.path, "the file");
            said = !taken;
            return;
        }
        verdict.state = kit_state::not_the_file;
        verdict.report = kit_not_the_file_report(target, verdict.found);
    }
}

// The kit's record of what its target leaves, now that the file is that.
void record_after(view_file& file, const kit_target& target)
{
    file.after_recorded = target.action != kit_action::remove;
    file.recorded_after = target.after;
}

// The carried entry's data as pieces of the kit.
view_content carried_content(const kit_check& check, std::size_t number, int kit_source)
{
    const entry_head* carried = kit_entry(check.kit, payload_name(number, "new"));
    return data_of_head(kit_source, *carried);
}

void plan_kit_target(plan_run& run, std::size_t member, kit_check& check, std::size_t number,
                     const walk_result& walked, int kit_source)
{
    const kit_target& target = check.kit.kit.targets[number];
    if (const char* problem = folder_on_the_way_problem(find_in_folder(target.path))) {
        add_line(run, member, target.path, std::string("cannot be opened: ") + problem);
        refuse(run, view_refused);
        return;
    }
    if (target.action == kit_action::patch) {
        byte_patch patch;
        if (!patch_of_kit_target(target, walked, patch)) {
            add_line(run, member, target.path, "the kit's script has no section for it");
            refuse(run, view_refused);
            return;
        }
        plan_byte_patch(run, member, patch);
        return;
    }
    view_plan& plan = *run.plan;
    view_file& file = file_named(run, target.path);
    kit_verdict& verdict = check.verdicts[number];
    bool taken = false;  // a later member over an earlier one's change
    bool said = false;
    if (file.present && refuse_misspelled_removal(target, file.path, verdict)) {
        // said by the verdict's line
    } else if (!file.changed && file.present && !regular_file_at(file.path)) {
        verdict.path = file.path;
        verdict.state = kit_state::cannot_be_opened;
        verdict.report = "is not a regular file, and a kit changes only those";
    } else if (target.action == kit_action::package && file.present && !file.structured) {
        // Read through the view's own sources, so what the check read is
        // what is served, and no time of the folder's file changes.
        judge_package_content(plan, check, number, file, verdict);
    } else if (target.action == kit_action::package && file.present) {
        judge_laid_out_package(run, member, check, number, file, verdict, said);
    } else {
        judge_changed_file(run, member, target, file, verdict, taken, said);
    }
    if (said)
        return;
    if (taken) {
        verdict.state = kit_state::applies;
        add_line(run, member, target.path, "applies (over an earlier member's change)");
    } else {
        run.plan->lines.push_back(printable(label_of(run, member)) + ": " + verdict_line(target, verdict));
    }
    if (verdict.state == kit_state::cannot_be_opened) {
        refuse(run, view_refused);
        return;
    }
    if (verdict.state == kit_state::not_the_file) {
        refuse(run, view_refused);
        return;
    }
    if (verdict.state == kit_state::already_applied || run.plan->refused)
        return;
    switch (target.action) {
    case kit_action::remove:
        file.present = false;
        file.changed = true;
        file.structured = false;
        file.content = view_content();
        file.now_known = false;
        break;
    case kit_action::make:
    case kit_action::whole:
        set_content(file, carried_content(check, number, kit_source));
        break;
    case kit_action::package:
        if (!apply_package(run, member, check, number, file, verdict, kit_source))
            return;
        break;
    case kit_action::patch:
        break;
    }
    if (target.action != kit_action::package)
        file.changed_by = static_cast<long>(member);
    file.patched_only = false;
    record_after(file, target);
}

void plan_kit(plan_run& run, std::size_t member)
{
    const std::string& path = run.request->members[member];
    int kit_source = run.plan->sources.open(path, label_of(run, member));
    kit_check check;
    check.reading_only = true;
    check.stopped_known = true;  // a view has no stopped run: nothing is written
    check.label = label_of(run, member);
    std::string error;
    if (kit_source < 0) {
        run.plan->lines.push_back(printable(label_of(run, member)) + ": cannot be read: " + system_reason(errno));
        refuse(run, view_unreadable);
        return;
    }
    if (!open_fix_kit(path, check.kit, error)) {
        run.plan->lines.push_back(printable(label_of(run, member)) + ": " + printable(error));
        refuse(run, view_unreadable);
        return;
    }
    if (check.kit.several_builds) {
        // The build the files are, as the members before leave them.
        bool whole = false;
        use_kit_build(check.kit, choose_kit_build(check.kit, [&](const kit_target& target) {
            view_file& file = file_named(run, target.path);
            recorded_file now;
            bool read = file.present && (file.changed || regular_file_at(file.path)) &&
                        identity_now(*run.plan, file, now);
            return target_fit_of(target, file.present, read ? &now : nullptr, !file.writes.empty());
        }, whole));
        run.plan->lines.push_back(printable(label_of(run, member)) + ": " +
                                  printable(chosen_build_line(check.kit, whole)));
    }
    walk_result walked;
    if (!check.kit.script.empty()) {
        walk_options options;
        options.script_only = true;
        options.collect_originals = true;
        walked = walk_kit_script(check.kit, label_of(run, member) + " (its script)", options);
    }
    check.verdicts.resize(check.kit.kit.targets.size());
    for (std::size_t k = 0; k < check.kit.kit.targets.size(); ++k)
        plan_kit_target(run, member, check, k, walked, kit_source);
    close_fix_kit(check.kit);
}

} // namespace

view_content content_of(view_plan& plan, view_file& file)
{
    if (file.changed || !file.present)
        return file.present ? file.content : view_content();
    view_content whole;
    if (open_folder_file(plan, file))
        append_file_range(whole, file.folder_source, 0, plan.sources.at(file.folder_source).size);
    return whole;
}

void plan_view(const view_request& request, view_plan& plan)
{
    view_request named = request;
    if (named.labels.size() != named.members.size())
        named.labels = named.members;
    plan_run run;
    run.request = &named;
    run.plan = &plan;
    dos_lookup_scope lookups;  // nothing is made: each folder is listed once
    for (std::size_t member = 0; member < named.members.size(); ++member) {
        if (looks_like_fix_kit(named.members[member]))
            plan_kit(run, member);
        else
            plan_script(run, member);
    }
}
