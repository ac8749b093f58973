/*
 * Keeps the running state of each file a stack touches, so that members are judged against what
 * earlier members left and not against the folder. A path's first mention creates its entry, with
 * content pointing at the file itself; make_copy later moves content to a staged copy, which
 * leaves the original untouched. Failures are recorded in the run, and remove_copies clears the
 * copies away.
 */
#include "stack_state.h"

#include "ascii_case.h"
#include "kit_check.h"
#include "kit_paths.h"
#include "kit_prepare.h"
#include "printable.h"
#include "replace_file.h"

void refuse_stack(stack_run& run, int status)
{
    run.refused = true;
    // The first failure's status stays, but exit_io_failed replaces it: exit_negative followed by
    // exit_io_failed ends as exit_io_failed, and a later exit_negative changes nothing.
    if (run.status == exit_success || status == exit_io_failed)
        run.status = status;
}

void refuse_unopened_target(stack_run& run)
{
    refuse_stack(run, run.apply ? exit_io_failed : exit_negative);
}

void add_member_line(stack_run& run, std::size_t member, const std::string& path, const std::string& what)
{
    run.lines.push_back(printable(run.labels[member]) + ": " + printable(path) + ": " + what);
}

stacked_file& file_named(stack_run& run, const std::string& path)
{
    std::string key = dos_folded(path);
    auto found = run.files.find(key);
    if (found != run.files.end())
        return found->second;
    // A stopped run of the stack is taken back, file by file as the
    // members first name them, to where it began, and made again from there.
    std::string error;
    if (run.apply && !clear_stopped_run(run.context->out, {path}, true, run.stopped_listed, error)) {
        run.lines.push_back(printable(error));
        refuse_stack(run, exit_io_failed);
    }
    stacked_file file;
    file.label = path;
    file.path = find_in_folder(path);
    file.existed = something_at(file.path);
    if (file.existed)
        file.stamp = stamp_of_path(file.path);
    file.present = file.existed;
    file.content = file.path;
    run.order.push_back(key);
    // Map entries do not move when others are added, so the reference stays valid while further
    // files are named.
    return run.files.emplace(key, file).first->second;
}

bool identity_now(stacked_file& file, recorded_file& identity)
{
    if (!file.now_known && !identity_of_file(file.content, file.now))
        return false;
    file.now_known = true;
    // Once content is a copy, its identity no longer tells what the stack began with.
    if (!file.start_known && file.content == file.path) {
        file.start = file.now;
        file.start_known = true;
    }
    identity = file.now;
    return true;
}

std::string copy_path(stack_run& run, const stacked_file& file, std::string& error)
{
    if (!run.apply)
        return (run.scratch / ("copy-" + std::to_string(run.copies++))).string();
    // A second suffix lets the next copy be written while the staged one still exists.
    std::string path = file.path + (file.staged.empty() ? KIT_NEW_SUFFIX : KIT_NEXT_SUFFIX);
    return note_work_files(*run.folder, {path}, error) ? path : "";
}

bool make_copy(stack_run& run, stacked_file& file, std::string& error)
{
    if (!file.staged.empty())
        return true;
    std::string copy = copy_path(run, file, error);
    if (copy.empty())
        return false;
    bool made = copy_to_new_file(file.content, copy, error);
    // With nothing left on disk, the state stays as it was.
    if (!made && !something_at(copy)) {
        error = "cannot be copied: " + error;
        return false;
    }
    file.staged = copy;  // removed with the others, also where the copy failed
    file.content = copy;
    if (!made)
        error = "cannot be copied: " + error;
    return made;
}

void remove_copies(stack_run& run)
{
    for (auto& [key, file] : run.files)
        if (!file.staged.empty())
            remove_file(file.staged);
    // Copies go first, so that they no longer occupy the folders made for them.
    undo_folder_change(run.change);
}

