// apply of a fix kit, whole or nothing across the targets: everything is
// checked first; each new content is written beside
// its target (NAME.trnkit-new) and reaches the disk; then each target is
// renamed to NAME.trnkit-old and its new content renamed in, and only once
// every one is in are the old ones removed. A write or rename that fails
// puts every target back as it was. A run that was killed is finished by
// running apply again (or undone by the undo kit): what it left beside the
// targets is cleared first, an old file whose target is missing renamed back.
#include "kit_operations.h"

#include "kit_check.h"
#include "kit_verdicts.h"
#include "kit_paths.h"
#include "folder_change.h"
#include "kit_prepare.h"
#include "kit_run_record.h"
#include "printable.h"
#include "process_setup.h"
#include "replace_file.h"
#include "verb_shell.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

struct kit_run {
    const operation_context* context = nullptr;
    folder_run* folder = nullptr;
    kit_check check;
    folder_change change;
    std::vector<std::size_t> numbers;  // the target of each changed file
};

int say_refusal(kit_run& run, const std::string& what)
{
    std::fprintf(run.context->out, "%s; nothing was changed\n", what.c_str());
    return exit_io_failed;
}

// Every new content written beside its target, then all renamed in.
int write_targets(kit_run& run)
{
    const fix_kit& kit = run.check.kit.kit;
    for (std::size_t k = 0; k < kit.targets.size(); ++k) {
        const kit_verdict& verdict = run.check.verdicts[k];
        if (!kit_state_needs_change(verdict.state))
            continue;
        changed_file file;
        file.path = verdict.path;
        file.label = kit.targets[k].path;
        file.existed = something_at(verdict.path);
        file.stamp = verdict.stamp;
        if (kit.targets[k].action != kit_action::remove)
            file.fresh = verdict.path + KIT_NEW_SUFFIX;
        run.change.files.push_back(file);
        run.numbers.push_back(k);
    }
    std::vector<std::string> work_files;
    for (const changed_file& file : run.change.files) {
        if (!file.fresh.empty())
            work_files.push_back(file.fresh);
        if (file.existed)
            work_files.push_back(file.path + KIT_OLD_SUFFIX);
    }
    if (std::string error; !note_work_files(*run.folder, work_files, error))
        return say_refusal(run, error);
    for (std::size_t n = 0; n < run.change.files.size(); ++n) {
        changed_file& file = run.change.files[n];
        std::size_t number = run.numbers[n];
        const kit_target& target = kit.targets[number];
        std::string error;
        errno = 0;
        bool ok = file.fresh.empty() || target.action != kit_action::make || make_folders_for(run.change, file.fresh, error);
        if (ok && !file.fresh.empty()) {
            remove_on_signal(file.fresh.c_str());
            ok = prepare_kit_target(run.check, number, run.check.verdicts[number], file.fresh, error);
            forget_removal_on_signal();
        }
        if (ok && target.action == kit_action::patch) {
            recorded_file made;
            if (!identity_of_file(file.fresh, made) || !same_identity(made, target.after)) {
                ok = false;
                error = "not the file this kit was made for: patched, it would be " + std::to_string(made.size) +
                        " bytes, SHA-256 " + made.digest + ", not the result the kit records";
            }
        }
        if (ok && !file.fresh.empty())
            ok = ready_new_content(file.path, file.fresh, file.existed, error);
        if (!ok || stop_requested()) {
            undo_folder_change(run.change);
            if (!ok)
                return say_refusal(run, printable(target.path) + ": " + error);
            end_as_stopped();
        }
    }
    std::string error;
    if (!commit_folder_change(run.change, error)) {
        int status = say_refusal(run, error);
        return run.change.changed_meanwhile ? exit_usage : status;
    }
    return finish_folder_change(run.change, run.context->err) ? exit_success : exit_io_failed;
}

const char* done_word(const kit_target& target, kit_state was)
{
    if (was == kit_state::partly_applied)
        return "patched (it was partly applied)";
    switch (target.action) {
    case kit_action::make: return "made";
    case kit_action::remove: return "removed";
    case kit_action::whole: return "replaced";
    default: return "patched";
    }
}

int apply_kit_in(folder_run& folder, const operation_context& context)
{
    auto run = std::make_unique<kit_run>();
    run->folder = &folder;
    run->context = &context;
    if (int status = open_and_check_kit(context, &folder, run->check); status != exit_success)
        return status;
    // What a stopped run left is cleared only where every target checks:
    // an old file beside a target that is not the file may be the only copy
    // of the original.
    int refused = kit_refusal(run->check);
    bool left = std::any_of(run->check.verdicts.begin(), run->check.verdicts.end(), [](const kit_verdict& verdict) {
        return verdict.from_old || verdict.old_left || verdict.new_left;
    });
    if (refused == exit_success && left) {
        std::string error;
        std::vector<std::string> paths;
        for (const kit_target& target : run->check.kit.kit.targets)
            paths.push_back(target.path);
        bool cleared = clear_stopped_run(context.out, paths, false, run->check.stopped, error);
        close_fix_kit(run->check.kit);
        if (!cleared) {
            std::fprintf(context.err, "patchscript: %s\n", error.c_str());
            return exit_io_failed;
        }
        forget_stopped_run(folder);
        run = std::make_unique<kit_run>();
        run->folder = &folder;
        run->context = &context;
        if (int status = open_and_check_kit(context, &folder, run->check); status != exit_success)
            return status;
        refused = kit_refusal(run->check);
    }
    const fix_kit& kit = run->check.kit.kit;
    if (refused != exit_success) {
        for (std::size_t k = 0; k < kit.targets.size(); ++k)
            std::fprintf(context.out, "%s\n", verdict_line(kit.targets[k], run->check.verdicts[k]).c_str());
        std::fputs("nothing was changed: every target must be the file the kit was made for, or its result\n",
                   context.out);
        close_fix_kit(run->check.kit);
        return refused;
    }
    int status = write_targets(*run);
    bool all_in = std::all_of(run->change.files.begin(), run->change.files.end(), [](const changed_file& file) {
        return file.moved_in || (file.fresh.empty() && file.moved_aside);
    });
    if (all_in)
        for (std::size_t k = 0; k < kit.targets.size(); ++k) {
            kit_state was = run->check.verdicts[k].state;
            std::fprintf(context.out, "%s: %s\n", printable(kit.targets[k].path).c_str(),
                         kit_state_needs_change(was) ? done_word(kit.targets[k], was) : "already applied");
        }
    close_fix_kit(run->check.kit);
    return status;
}

} // namespace

// The folder is this run's from first to last: two runs at once would take
// each other's work files for a stopped run's.
int apply_kit(const operation_context& context)
{
    defer_stop_signals();
    folder_run folder;
    std::string error;
    int status = exit_success;
    if (!begin_folder_run(folder, error, status)) {
        std::fprintf(context.err, "patchscript: %s\n", printable(error).c_str());
        return status;
    }
    status = apply_kit_in(folder, context);
    end_folder_run(folder);
    return status;
}
