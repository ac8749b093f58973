// check and apply of several scripts and kits, applied in the order given.
// Every member is checked against the state the ones before it leave, on
// copies of the files they change (beside them for apply, in a scratch
// folder for check), before any file is written (stack_members.cpp); then
// apply renames every copy in as one change, as a kit does. A stopped run
// of a stack is taken back to where it began and made again.
#include "operation_support.h"

#include "dos_path.h"
#include "kit_check.h"
#include "folder_change.h"
#include "kit_file.h"
#include "kit_paths.h"
#include "kit_run_record.h"
#include "printable.h"
#include "process_setup.h"
#include "replace_file.h"
#include "stack_state.h"
#include "verb_shell.h"

#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view SCRATCH_PREFIX = "trn-stack-";

// What checks killed before their end left in the temporary folder goes:
// a folder named for a process that no longer runs.
void clear_dead_scratch_folders(const fs::path& temporary)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(temporary, error)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, SCRATCH_PREFIX.size(), SCRATCH_PREFIX) != 0)
            continue;
        std::size_t start = SCRATCH_PREFIX.size();
        std::string number = name.substr(start, name.find('-', start) - start);
        if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code kind_error;
        if (entry.is_symlink(kind_error) || !entry.is_directory(kind_error) || process_runs(std::stoi(number)))
            continue;
        std::error_code removal_error;
        fs::remove_all(entry.path(), removal_error);
    }
}

// check's copies go in a folder of this run's own: named for the process
// and a random part no other user can foretell, made anew (never one found
// there), and open to this user alone.
bool make_scratch_folder(fs::path& folder, std::string& why)
{
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) {
        why = error.message();
        return false;
    }
    clear_dead_scratch_folders(temporary);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char part[17];
        std::snprintf(part, sizeof part, "%08x%08x", random(), random());
        fs::path candidate = temporary / (std::string(SCRATCH_PREFIX) + std::to_string(process_number()) + "-" + part);
        if (fs::create_directory(candidate, error)) {
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
            folder = candidate;
            return true;
        }
        if (error) {
            why = error.message();
            return false;
        }
    }
    why = "every name tried is taken";
    return false;
}

int run_stack(stack_run& run)
{
    for (std::size_t member = 0; member < run.members.size(); ++member) {
        if (looks_like_fix_kit(run.members[member]))
            stack_kit(run, member);
        else
            stack_script(run, member);
        if (run.apply && stop_requested()) {
            remove_copies(run);
            end_as_stopped();
        }
    }
    std::vector<std::string> at_result;
    if (run.refused && run.status == exit_negative && stack_at_its_result(run, at_result)) {
        // Applied before (or stopped past its renames): the later members
        // changed what the earlier ones made, so these cannot tell it.
        remove_copies(run);
        for (const std::string& path : at_result)
            std::fprintf(run.context->out, "%s: already applied (the stack's result)\n", printable(path).c_str());
        return run.apply ? exit_success : exit_negative;
    }
    for (const std::string& line : run.lines)
        std::fprintf(run.context->out, "%s\n", line.c_str());
    if (run.refused) {
        remove_copies(run);
        if (run.apply)
            std::fputs("nothing was changed: every script and kit must apply where the ones before it leave the files\n",
                       run.context->out);
        return run.status;
    }
    // What each file ends as, against what it was.
    std::vector<std::string> changed;
    for (const std::string& key : run.order) {
        stacked_file& file = run.files[key];
        if (file.staged.empty() && file.present == file.existed)
            continue;
        // Changed and changed back (a kit, then its undo): left as it is.
        recorded_file now;
        if (run.apply && file.present && file.existed && !file.start_known)
            file.start_known = identity_of_file(file.path, file.start);
        if (run.apply && file.present && file.existed && file.start_known && identity_now(file, now) &&
            same_identity(now, file.start)) {
            remove_file(file.staged);
            file.staged.clear();
            file.changed_back = true;
            continue;
        }
        changed.push_back(key);
    }
    if (!run.apply) {
        remove_copies(run);
        return run.any_applies ? exit_success : exit_negative;
    }
    for (const std::string& key : changed) {
        stacked_file& file = run.files[key];
        if (!file.present && !file.existed)
            continue;  // made, then removed again
        changed_file change;
        change.path = file.path;
        change.label = file.label;
        change.existed = file.existed;
        change.stamp = file.stamp;
        change.fresh = file.present ? file.staged : "";
        std::string error;
        if (!change.fresh.empty() && !ready_new_content(change.path, change.fresh, change.existed, error)) {
            remove_copies(run);
            std::fprintf(run.context->out, "%s: %s; nothing was changed\n", printable(file.label).c_str(), error.c_str());
            return exit_io_failed;
        }
        run.change.files.push_back(change);
    }
    std::string error;
    std::vector<std::string> old_names;
    for (const changed_file& file : run.change.files)
        if (file.existed)
            old_names.push_back(file.path + KIT_OLD_SUFFIX);
    if (!note_work_files(*run.folder, old_names, error) || !commit_folder_change(run.change, error)) {
        remove_copies(run);
        std::fprintf(run.context->out, "%s; nothing was changed\n", error.c_str());
        return run.change.changed_meanwhile ? exit_usage : exit_io_failed;
    }
    bool finished = finish_folder_change(run.change, run.context->err);
    for (const std::string& key : run.order) {
        const stacked_file& file = run.files[key];
        const char* what = !file.present && file.existed ? "removed"
                           : file.present && !file.existed ? "made"
                           : !file.staged.empty() ? "patched"
                           : file.changed_back      ? "as it was (the stack changes it and back)"
                                                    : "already applied";
        if (file.present || file.existed)
            std::fprintf(run.context->out, "%s: %s\n", printable(file.label).c_str(), what);
    }
    return finished ? exit_success : exit_io_failed;
}

} // namespace

int stack_operation(const operation_context& context, bool apply)
{
    stack_run run;
    run.context = &context;
    run.apply = apply;
    run.members = context.members;
    run.labels = context.labels.size() == context.members.size() ? context.labels : context.members;
    folder_run folder;
    if (apply) {
        defer_stop_signals();
        std::string error;
        int status = exit_success;
        if (!begin_folder_run(folder, error, status)) {
            std::fprintf(context.err, "patchscript: %s\n", printable(error).c_str());
            return status;
        }
        run.folder = &folder;
        run.stopped_listed = folded_paths_of(folder.stopped);
    } else {
        std::string error;
        if (!make_scratch_folder(run.scratch, error)) {
            std::fprintf(context.err, "patchscript: a temporary folder cannot be made: %s\n", error.c_str());
            return exit_io_failed;
        }
    }
    // check makes its copies elsewhere and nothing in the folder: each
    // folder is listed once for its lookups. apply clears what a stopped
    // run left as it goes, so it looks each name up anew.
    std::optional<dos_lookup_scope> lookups;
    if (!apply)
        lookups.emplace();
    int status = run_stack(run);
    lookups.reset();
    if (apply) {
        end_folder_run(folder);
    } else {
        std::error_code error;
        fs::remove_all(run.scratch, error);
    }
    return status;
}
