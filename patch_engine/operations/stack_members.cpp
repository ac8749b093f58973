// How each member of a stack is taken. A byte patch is taken where the
// file is its original, is its result (already applied), or, for fixes
// made independently for one build, where the file was its original when
// the stack began and has had only byte patches since: then no two members
// may change one byte differently. A kit's other targets are checked as
// check checks them, against the file's copy.
#include "stack_state.h"

#include "ascii_case.h"
#include "kit_check.h"
#include "kit_file.h"
#include "kit_paths.h"
#include "operation_support.h"
#include "kit_prepare.h"
#include "printable.h"
#include "replace_file.h"
#include "byte_patch.h"
#include "held_bytes.h"
#include "script_check.h"
#include "target_reader.h"
#include "open_failure.h"

#include <cstdio>
#include <map>

namespace {

// Writes the bytes of final over the file's copy, cut to cut_to where that
// is shorter.
bool write_bytes(stack_run& run, stacked_file& file, const byte_overlay& final, std::uint64_t cut_to, std::string& error)
{
    if (!make_copy(run, file, error))
        return false;
    file.now_known = false;
    if (!write_bytes_over(file.staged, final, cut_to, error)) {
        error = "cannot be written: " + error;
        return false;
    }
    return true;
}

// What the VER rule says of the file at path holding the bytes of
// expected: as verify_held_bytes says, read in order; false when the file
// cannot be opened.
bool verify_bytes(const std::string& path, const byte_overlay& expected, std::string& report)
{
    target_reader reader;
    if (!open_target_reader(path, file_access::read, reader))
        return false;
    verify_held_bytes(expected, [&](std::uint64_t offset, unsigned char* bytes, std::size_t count, std::size_t& got) {
        got = offset < reader.size ? read_target_in_order(reader, offset, bytes, count) : 0;
        return true;
    }, report);
    close_target_reader(reader);
    return true;
}

// True where the file at path holds every byte of bytes.
bool holds_bytes(const std::string& path, const byte_overlay& bytes)
{
    std::string report;
    return !bytes.empty() && verify_bytes(path, bytes, report) && report.empty();
}

void stack_byte_patch(stack_run& run, std::size_t member, const byte_patch& patch)
{
    stacked_file& file = file_named(run, patch.path);
    const byte_overlay& final = final_bytes(*patch.section);
    if (!file.present) {
        add_member_line(run, member, patch.path, "cannot be opened: is not there");
        refuse_unopened_target(run);
        return;
    }
    recorded_file now;
    if (!identity_now(file, now)) {
        add_member_line(run, member, patch.path, "cannot be opened: cannot be read whole: " + system_reason(errno));
        refuse_unopened_target(run);
        return;
    }
    if (patch.identified && same_identity(now, patch.after)) {
        add_member_line(run, member, patch.path, "already applied");
        return;
    }
    std::string how = "applies";
    const std::string* verify_in = &file.content;
    if (patch.identified && !same_identity(now, patch.before)) {
        if (!(file.patched_only && file.start_known && same_identity(file.start, patch.before))) {
            if (holds_bytes(file.content, final)) {
                add_member_line(run, member, patch.path, "already applied (every byte it writes is there)");
                return;
            }
            const char* made_by = patch.of_kit ? "kit" : "script";
            add_member_line(run, member, patch.path,
                std::string("not the file this ") + made_by + " was made for: it is " + identity_text(now) +
                    " as the ones before leave it; the " + made_by + " turns " + identity_text(patch.before) +
                    " into " + identity_text(patch.after));
            refuse_stack(run, exit_negative);
            return;
        }
        // Made for the original the stack began with, beside the others.
        std::size_t other = 0;
        std::uint64_t offset = 0;
        if (find_write_otherwise(file.writes, final, other, offset)) {
            add_member_line(run, member, patch.path,
                "changes the byte at offset " + hex_offset(offset) + " otherwise than " +
                    printable(run.labels[other]) + " does: the two cannot both be applied");
            refuse_stack(run, exit_negative);
            return;
        }
        verify_in = &file.path;  // its VER lines hold the bytes the stack began with
        how = "applies (made for the same original as the ones before)";
    }
    std::string report;
    if (!verify_bytes(*verify_in, patch.section->originals, report)) {
        add_member_line(run, member, patch.path, "cannot be opened");
        refuse_unopened_target(run);
        return;
    }
    if (!report.empty()) {
        if (!patch.identified && holds_bytes(file.content, final)) {
            add_member_line(run, member, patch.path, "already applied");
            return;
        }
        add_member_line(run, member, patch.path, "does not apply: " + report);
        refuse_stack(run, exit_negative);
        return;
    }
    add_member_line(run, member, patch.path, how);
    run.any_applies = true;
    if (run.refused)
        return;  // nothing more is written once the stack cannot be applied
    std::string error;
    if (!write_bytes(run, file, final, patch.cut_to, error)) {
        add_member_line(run, member, patch.path, error);
        refuse_stack(run, exit_io_failed);
        return;
    }
    file.writes.emplace_back(member, final);
}

} // namespace

void stack_script(stack_run& run, std::size_t member)
{
    walk_options options;
    options.script_only = true;
    options.collect_originals = true;
    options.label = run.labels[member];
    walk_result walked = walk_script(run.members[member], options);
    if (walked.how != script_walk::read_to_end) {
        run.lines.push_back(printable(walked.error));
        refuse_stack(run, walked.how == script_walk::cannot_be_read ? exit_io_failed : exit_negative);
        return;
    }
    for (const auto& section : walked.targets) {
        stack_byte_patch(run, member, patch_of_section(*section));
    }
}

void stack_kit(stack_run& run, std::size_t member)
{
    kit_check check;
    std::string error;
    if (!open_fix_kit(run.members[member], check.kit, error)) {
        run.lines.push_back(printable(run.labels[member]) + ": " + printable(error));
        refuse_stack(run, exit_io_failed);
        return;
    }
    if (check.kit.several_builds) {
        // The build the files are as the members before leave them: a file
        // they changed by its state, the others as the folder holds them.
        bool whole = false;
        use_kit_build(check.kit, choose_kit_build(check.kit, [&](const kit_target& target) {
            auto known = run.files.find(dos_folded(target.path));
            if (known == run.files.end())
                return target_fit_in_folder(target);
            stacked_file& file = known->second;
            recorded_file now;
            bool read = file.present && identity_now(file, now);
            return target_fit_of(target, file.present, read ? &now : nullptr, !file.writes.empty());
        }, whole));
        run.lines.push_back(printable(run.labels[member]) + ": " + printable(chosen_build_line(check.kit, whole)));
    }
    walk_result walked;
    if (!check.kit.script.empty()) {
        walk_options options;
        options.script_only = true;
        options.collect_originals = true;
        walked = walk_kit_script(check.kit, run.labels[member] + " (its script)", options);
    }
    const fix_kit& kit = check.kit.kit;
    check.verdicts.resize(kit.targets.size());
    for (std::size_t k = 0; k < kit.targets.size(); ++k) {
        const kit_target& target = kit.targets[k];
        if (const char* problem = folder_on_the_way_problem(find_in_folder(target.path))) {
            add_member_line(run, member, target.path, std::string("cannot be opened: ") + problem);
            refuse_unopened_target(run);
            continue;
        }
        if (target.action == kit_action::patch) {
            byte_patch patch;
            if (!patch_of_kit_target(target, walked, patch)) {
                add_member_line(run, member, target.path, "the kit's script has no section for it");
                refuse_stack(run, exit_negative);
                continue;
            }
            stack_byte_patch(run, member, patch);
            continue;
        }
        stacked_file& file = file_named(run, target.path);
        kit_verdict& verdict = check.verdicts[k];
        if (!file.present || !refuse_misspelled_removal(target, file.path, verdict))
            check_kit_target_at(check, k, file.content, file.present, verdict);
        std::string line = verdict_line(target, verdict);
        run.lines.push_back(printable(run.labels[member]) + ": " + line);
        if (verdict.state == kit_state::cannot_be_opened) {
            refuse_unopened_target(run);
            continue;
        }
        if (verdict.state == kit_state::not_the_file) {
            refuse_stack(run, exit_negative);
            continue;
        }
        if (verdict.state == kit_state::already_applied)
            continue;
        run.any_applies = true;
        if (run.refused)
            continue;
        // The new content goes to a file of its own, then takes the copy's place.
        file.patched_only = false;
        file.now_known = false;
        if (target.action == kit_action::remove) {
            if (!file.staged.empty())
                remove_file(file.staged);
            file.staged.clear();
            file.present = false;
            file.content = file.path;
            continue;
        }
        std::string fresh = copy_path(run, file, error);
        bool ok = !fresh.empty() && (!run.apply || target.action != kit_action::make || make_folders_for(run.change, fresh, error));
        ok = ok && prepare_kit_target(check, k, verdict, fresh, error);
        if (ok && !file.staged.empty() && !remove_file(file.staged)) {
            ok = false;
            error = "cannot be written: " + system_reason(errno);
        }
        if (ok && !file.staged.empty() && !rename_file(fresh, file.staged)) {
            ok = false;
            error = "cannot be written: " + system_reason(errno);
        }
        if (!ok) {
            if (!fresh.empty())
                remove_file(fresh);
            add_member_line(run, member, target.path, error);
            refuse_stack(run, exit_io_failed);
            continue;
        }
        if (file.staged.empty())
            file.staged = fresh;
        file.content = file.staged;
        file.present = true;
    }
    close_fix_kit(check.kit);
}

namespace {

// One change a member makes of a file: what it was before and after, a
// side absent where the file is not there (made, removed).
struct identity_change {
    bool before_absent = false;
    recorded_file before;
    bool after_absent = false;
    recorded_file after;
};

bool same_side(bool absent_a, const recorded_file& a, bool absent_b, const recorded_file& b)
{
    return absent_a == absent_b && (absent_a || same_identity(a, b));
}

} // namespace

bool stack_at_its_result(const stack_run& run, std::vector<std::string>& paths)
{
    std::map<std::string, std::vector<identity_change>> changes;  // by folded path
    std::map<std::string, std::string> named;                      // folded path -> as first named
    auto add = [&](const std::string& path, const identity_change& change) {
        std::string key = dos_folded(path);
        if (named.emplace(key, path).second)
            paths.push_back(path);
        changes[key].push_back(change);
    };
    for (std::size_t member = 0; member < run.members.size(); ++member) {
        if (looks_like_fix_kit(run.members[member])) {
            open_kit kit;
            std::string error;
            if (!open_fix_kit(run.members[member], kit, error))
                return false;
            for (const kit_target& target : kit.kit.targets) {
                identity_change change;
                change.before_absent = !has_before(target.action);
                change.before = target.before;
                change.after_absent = !has_after(target.action);
                change.after = target.after;
                add(target.path, change);
            }
            close_fix_kit(kit);
            continue;
        }
        walk_options options;
        options.script_only = true;
        walk_result walked = walk_script(run.members[member], options);
        if (walked.how != script_walk::read_to_end)
            return false;
        for (const auto& section : walked.targets) {
            if (!section->has_original || !section->has_result || section->original.digest.empty() ||
                section->result.digest.empty())
                return false;
            identity_change change;
            change.before = section->original;
            change.after = section->result;
            add(section->path, change);
        }
    }
    for (const std::string& path : paths) {
        const std::vector<identity_change>& chain = changes[dos_folded(path)];
        for (std::size_t k = 1; k < chain.size(); ++k)
            if (!same_side(chain[k].before_absent, chain[k].before, chain[k - 1].after_absent, chain[k - 1].after))
                return false;
        const identity_change& last = chain.back();
        std::string found = find_in_folder(path);
        if (last.after_absent) {
            if (something_at(found))
                return false;
            continue;
        }
        recorded_file now;
        if (!something_at(found) || !identity_of_file(found, now) || !same_identity(now, last.after))
            return false;
    }
    return !paths.empty();
}