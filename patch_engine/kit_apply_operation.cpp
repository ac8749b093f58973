// check and apply of a fix kit. apply is whole or nothing across the
// targets: everything is checked first; each new content is written beside
// its target (NAME.trnkit-new) and reaches the disk; then each target is
// renamed to NAME.trnkit-old and its new content renamed in, and only once
// every one is in are the old ones removed. A write or rename that fails
// puts every target back as it was. A run that was killed is finished by
// running apply again (or undone by the undo kit): what it left beside the
// targets is cleared first, an old file whose target is missing renamed back.
#include "patch_operations.h"

#include "dos_path.h"
#include "kit_check.h"
#include "large_file.h"
#include "package_edit.h"
#include "package_entry_input.h"
#include "printable.h"
#include "process_setup.h"
#include "regular_file.h"
#include "replace_file.h"
#include "sha256.h"
#include "verb_shell.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool is_there(const std::string& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

std::string errno_text()
{
    return std::strerror(errno != 0 ? errno : EIO);
}

bool needs_change(kit_state state)
{
    return state == kit_state::applies || state == kit_state::partly_applied;
}

bool blocks(kit_state state)
{
    return state == kit_state::not_the_file || state == kit_state::cannot_be_opened;
}

// What a stopped run left beside a target, found as the target is.
std::string leftover(const kit_target& target, const std::string& found_path, const char* suffix)
{
    if (is_there(found_path + suffix))
        return found_path + suffix;
    std::string found = find_dos_path(target.path + suffix);
    return found.empty() ? "" : found;
}

// The folders above a removed file that it leaves empty go with it, as
// they came with it: below the folder the kit is applied in.
void remove_emptied_folders(const std::string& path)
{
    for (fs::path folder = fs::path(path).parent_path(); !folder.empty(); folder = folder.parent_path()) {
        std::error_code failure;
        if (!fs::is_empty(folder, failure) || failure || !fs::remove(folder, failure))
            break;
    }
}

// Clears what a stopped run left: a new content not renamed in goes; an
// old file goes where its target is there, and is renamed back where not.
bool clear_leftovers(std::FILE* out, const open_kit& kit, std::string& error)
{
    for (const kit_target& target : kit.kit.targets) {
        std::string path = is_there(target.path) ? target.path : find_dos_path(target.path);
        if (path.empty())
            path = target.path;
        std::string fresh = leftover(target, path, KIT_NEW_SUFFIX);
        std::string old = leftover(target, path, KIT_OLD_SUFFIX);
        if (!fresh.empty() && !remove_file(fresh)) {
            error = printable(fresh) + ": cannot be removed: " + errno_text();
            return false;
        }
        if (!fresh.empty())
            remove_emptied_folders(fresh);  // made for a new file the run did not rename in
        if (old.empty()) {
            if (!fresh.empty())
                std::fprintf(out, "%s: what a stopped run left beside it is removed\n", printable(target.path).c_str());
            continue;
        }
        std::string restored = old.substr(0, old.size() - std::strlen(KIT_OLD_SUFFIX));
        bool restored_now = !is_there(restored);
        bool ok = restored_now ? rename_file(old, restored) : remove_file(old);
        if (!ok) {
            error = printable(old) + ": cannot be " + (restored_now ? "renamed back: " : "removed: ") + errno_text();
            return false;
        }
        std::fprintf(out, "%s: %s\n", printable(target.path).c_str(),
                     restored_now ? "renamed back from where a stopped run left it"
                                  : "what a stopped run left beside it is removed");
    }
    return true;
}

// Copies input whole into file, digesting it; false when either fails.
bool copy_into_file(input_file& input, std::FILE* file, recorded_file& written)
{
    sha256_digest digest;
    start_digest(digest);
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[1024 * 1024]);
    std::uint64_t done = 0;
    bool ok = true;
    while (ok && done < input.length) {
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(1024 * 1024, input.length - done));
        std::size_t got = read_input(input, chunk.get(), wanted);
        if (got == 0)
            break;
        add_to_digest(digest, chunk.get(), got);
        ok = std::fwrite(chunk.get(), 1, got, file) == got;
        done += got;
    }
    written.size = done;
    written.digest = finish_digest(digest);
    return ok && done == input.length;
}

struct prepared {
    std::size_t number = 0;
    std::string path;      // the target
    std::string fresh;     // its new content, beside it; empty for a removal
    bool existed = false;  // the target was there, and is renamed aside
    bool moved_aside = false;
    bool moved_in = false;
};

struct kit_run {
    const operation_context* context = nullptr;
    kit_check check;
    std::vector<prepared> steps;
    std::vector<fs::path> folders_made;  // for new files, in the order made
};

// The folders a new file needs, made; false (error set) when one cannot be.
bool make_folders_for(kit_run& run, const std::string& path, std::string& error)
{
    std::vector<fs::path> missing;
    for (fs::path folder = fs::path(path).parent_path(); !folder.empty() && !is_there(folder.string());
         folder = folder.parent_path())
        missing.push_back(folder);
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        std::error_code failure;
        if (!fs::create_directory(*folder, failure)) {
            error = "its folder cannot be made: " + failure.message();
            return false;
        }
        run.folders_made.push_back(*folder);
    }
    return true;
}


// The new content of a byte-patched target: a copy of it with the script's
// bytes written over, cut where the result is shorter.
bool prepare_patch(const kit_target& target, const kit_verdict& verdict, const prepared& step,
                   std::string& error)
{
    if (verdict.script == nullptr) {
        error = "the kit's script has no section for it";
        return false;
    }
    std::FILE* copy = create_new_file(step.fresh);
    if (copy == nullptr) {
        error = "cannot be written beside: " + errno_text();
        return false;
    }
    input_file input;
    open_input_file(verdict.path, input);
    recorded_file ignored;
    bool ok = input.state == input_state::opened && copy_into_file(input, copy, ignored) && std::fflush(copy) == 0;
    close_input_file(input);
    std::uint64_t end = ignored.size;
    for (const auto& [offset, bytes] : final_bytes(*verdict.script)) {
        if (!ok)
            break;
        ok = write_at(copy, offset, bytes.data(), bytes.size());
        end = std::max<std::uint64_t>(end, offset + bytes.size());
    }
    // Flushed first: bytes still buffered would grow the file again.
    if (ok)
        ok = std::fflush(copy) == 0;
    if (ok && target.after.size < end)
        ok = truncate_file(copy, target.after.size);
    if (!ok)
        error = "cannot be written beside: " + errno_text();
    if (std::fclose(copy) != 0 && ok) {
        ok = false;
        error = "cannot be written beside: " + errno_text();
    }
    return ok;
}

bool prepare_whole(kit_run& run, const kit_target& target, const prepared& step, std::string& error)
{
    const entry_head* carried = kit_entry(run.check.kit, payload_name(step.number, "new"));
    std::FILE* file = create_new_file(step.fresh);
    if (file == nullptr) {
        error = "cannot be written beside: " + errno_text();
        return false;
    }
    package_entry_input source;
    input_file input;
    open_entry_input(source, kit_io(run.check.kit), *carried, input);
    recorded_file written;
    bool ok = copy_into_file(input, file, written) && !source.failed && std::fflush(file) == 0;
    if (!ok)
        error = source.failed ? "the kit's entry cannot be read whole" : "cannot be written beside: " + errno_text();
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = "cannot be written beside: " + errno_text();
    }
    if (ok && (written.size != target.after.size || written.digest != target.after.digest)) {
        error = "the kit's new content does not have the identity it records";
        return false;
    }
    return ok;
}

bool prepare_package(kit_run& run, const kit_target& target, const kit_verdict& verdict, const prepared& step,
                     std::string& error)
{
    regular_file old = open_regular_file(verdict.path, file_access::read, path_lookup::as_written);
    if (old.stream == nullptr) {
        error = "cannot be opened: " + std::string(std::strerror(old.error != 0 ? old.error : EIO));
        return false;
    }
    std::setvbuf(old.stream, nullptr, _IONBF, 0);
    package_edit edit;
    edit.text1 = verdict.text1_pending ? target.text1_after : target.text1_before;
    edit.text2 = verdict.text2_pending ? target.text2_after : target.text2_before;
    if (!verdict.text1_pending && target.text1_before != target.text1_after)
        edit.text1 = target.text1_after;
    if (!verdict.text2_pending && target.text2_before != target.text2_after)
        edit.text2 = target.text2_after;
    edit.declared = target.slots_after;
    std::vector<int> fate(verdict.heads.size(), -1);  // the change that concerns each entry
    for (std::size_t j = 0; j < target.changes.size(); ++j)
        if (verdict.changes[j].pending && verdict.changes[j].found >= 0)
            fate[static_cast<std::size_t>(verdict.changes[j].found)] = static_cast<int>(j);
    std::vector<std::unique_ptr<package_entry_input>> sources;
    std::vector<std::unique_ptr<input_file>> inputs;
    auto carried = [&](std::size_t j, const std::string& name) {
        const entry_head* entry = kit_entry(run.check.kit, payload_name(step.number, j, "new"));
        sources.push_back(std::make_unique<package_entry_input>());
        inputs.push_back(std::make_unique<input_file>());
        open_entry_input(*sources.back(), kit_io(run.check.kit), *entry, *inputs.back());
        edited_entry made;
        made.name = name;
        made.text2 = entry->text2;
        made.text3 = entry->text3;
        made.input = inputs.back().get();
        return made;
    };
    for (std::size_t k = 0; k < verdict.heads.size(); ++k) {
        if (fate[k] < 0) {
            edited_entry kept;
            kept.old = &verdict.heads[k];
            edit.entries.push_back(kept);
        } else if (target.changes[static_cast<std::size_t>(fate[k])].kind == entry_change_kind::replace) {
            edit.entries.push_back(carried(static_cast<std::size_t>(fate[k]), verdict.heads[k].name));
        }
    }
    for (std::size_t j = 0; j < target.changes.size(); ++j)
        if (target.changes[j].kind == entry_change_kind::add && verdict.changes[j].pending) {
            std::size_t at = std::min<std::size_t>(target.changes[j].index, edit.entries.size());
            edit.entries.insert(edit.entries.begin() + static_cast<long>(at), carried(j, target.changes[j].name));
        }
    package_stream out;
    bool ok = create_package_at(out, step.fresh);
    if (!ok)
        error = "cannot be written beside: " + errno_text();
    std::string why;
    if (ok && !write_edited_package(out, old.stream, edit, why)) {
        ok = false;
        error = "cannot be written beside: " + why;
    }
    for (const auto& source : sources)
        if (ok && source->failed) {
            ok = false;
            error = "the kit's entry cannot be read whole";
        }
    std::fclose(old.stream);
    return ok;
}

// Puts every target back as it was and removes what was written beside.
void undo_steps(kit_run& run)
{
    for (auto step = run.steps.rbegin(); step != run.steps.rend(); ++step) {
        if (step->moved_in && remove_file(step->path))
            step->moved_in = false;
        if (step->moved_aside && !step->moved_in && rename_file(step->path + KIT_OLD_SUFFIX, step->path))
            step->moved_aside = false;
        if (!step->fresh.empty())
            remove_file(step->fresh);
    }
    for (auto folder = run.folders_made.rbegin(); folder != run.folders_made.rend(); ++folder) {
        std::error_code failure;
        fs::remove(*folder, failure);
    }
    run.folders_made.clear();
}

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
        if (!needs_change(verdict.state))
            continue;
        prepared step;
        step.number = k;
        step.path = verdict.path;
        step.existed = is_there(verdict.path);
        if (kit.targets[k].action != kit_action::remove)
            step.fresh = verdict.path + KIT_NEW_SUFFIX;
        run.steps.push_back(step);
    }
    for (prepared& step : run.steps) {
        const kit_target& target = kit.targets[step.number];
        const kit_verdict& verdict = run.check.verdicts[step.number];
        std::string error;
        errno = 0;
        bool ok = target.action != kit_action::make || make_folders_for(run, step.fresh, error);
        remove_on_signal(step.fresh.c_str());
        switch (ok ? target.action : kit_action::remove) {
        case kit_action::patch: ok = prepare_patch(target, verdict, step, error); break;
        case kit_action::whole:
        case kit_action::make: ok = prepare_whole(run, target, step, error); break;
        case kit_action::package: ok = prepare_package(run, target, verdict, step, error); break;
        case kit_action::remove: break;
        }
        forget_removal_on_signal();
        if (ok && target.action == kit_action::patch) {
            recorded_file made;
            if (!identity_of_file(step.fresh, made) || made.size != target.after.size || made.digest != target.after.digest) {
                ok = false;
                error = "not the file this kit was made for: patched, it would be " + std::to_string(made.size) +
                        " bytes, SHA-256 " + made.digest + ", not the result the kit records";
            }
        }
        errno = 0;
        if (ok && !step.fresh.empty() && step.existed && !copy_permission_bits(step.path, step.fresh)) {
            ok = false;
            error = "cannot be given its permissions: " + errno_text();
        }
        if (ok && !step.fresh.empty() && !flush_file_named(step.fresh)) {
            ok = false;
            error = "cannot be written beside: " + errno_text();
        }
        if (!ok || stop_requested()) {
            undo_steps(run);
            if (!ok)
                return say_refusal(run, printable(target.path) + ": " + error);
            end_as_stopped();
        }
    }
    for (prepared& step : run.steps) {
        errno = 0;
        if (step.existed) {
            if (!rename_file(step.path, step.path + KIT_OLD_SUFFIX)) {
                std::string why = errno_text();
                undo_steps(run);
                return say_refusal(run, printable(kit.targets[step.number].path) + ": cannot be renamed: " + why);
            }
            step.moved_aside = true;
        }
        if (!step.fresh.empty()) {
            if (!rename_file(step.fresh, step.path)) {
                std::string why = errno_text();
                undo_steps(run);
                return say_refusal(run, printable(kit.targets[step.number].path) + ": cannot be renamed in: " + why);
            }
            step.moved_in = true;
        }
    }
    int status = exit_success;
    for (prepared& step : run.steps) {
        if (step.moved_aside && !remove_file(step.path + KIT_OLD_SUFFIX)) {
            std::fprintf(run.context->err, "patchscript: %s%s: cannot be removed: %s\n", printable(step.path).c_str(),
                         KIT_OLD_SUFFIX, errno_text().c_str());
            status = exit_io_failed;
        }
        if (step.fresh.empty())
            remove_emptied_folders(step.path);
    }
    return status;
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

// The status that keeps apply from writing: a target not the file, or one
// that cannot be opened; exit_success where none does.
int refusal_of(const kit_run& run)
{
    int refused = exit_success;
    for (const kit_verdict& verdict : run.check.verdicts)
        if (verdict.state == kit_state::cannot_be_opened)
            refused = exit_io_failed;
        else if (blocks(verdict.state) && refused == exit_success)
            refused = exit_negative;
    return refused;
}

int open_and_check(kit_run& run, const operation_context& context)
{
    run.context = &context;
    std::string error;
    if (!check_fix_kit(context.first, run.check, error)) {
        std::fprintf(context.err, "patchscript: %s\n", printable(error).c_str());
        return exit_io_failed;
    }
    return exit_success;
}

} // namespace

int check_kit(const operation_context& context)
{
    kit_run run;
    if (int status = open_and_check(run, context); status != exit_success)
        return status;
    int status = exit_success;
    bool any_change = false;
    for (std::size_t k = 0; k < run.check.verdicts.size(); ++k) {
        const kit_verdict& verdict = run.check.verdicts[k];
        std::fprintf(context.out, "%s\n", verdict_line(run.check.kit.kit.targets[k], verdict).c_str());
        any_change = any_change || needs_change(verdict.state);
        if (verdict.state == kit_state::cannot_be_opened)
            status = exit_io_failed;
        else if (blocks(verdict.state) && status == exit_success)
            status = exit_negative;
    }
    if (status == exit_success && !any_change)
        status = exit_negative;  // already applied: nothing to do
    close_fix_kit(run.check.kit);
    return status;
}

int apply_kit(const operation_context& context)
{
    defer_stop_signals();
    auto run = std::make_unique<kit_run>();
    if (int status = open_and_check(*run, context); status != exit_success)
        return status;
    // What a stopped run left is cleared only where every target checks:
    // an old file beside a target that is not the file may be the only copy
    // of the original.
    int refused = refusal_of(*run);
    bool left = std::any_of(run->check.verdicts.begin(), run->check.verdicts.end(), [](const kit_verdict& verdict) {
        return verdict.from_old || verdict.old_left || verdict.new_left;
    });
    if (refused == exit_success && left) {
        std::string error;
        bool cleared = clear_leftovers(context.out, run->check.kit, error);
        close_fix_kit(run->check.kit);
        if (!cleared) {
            std::fprintf(context.err, "patchscript: %s\n", error.c_str());
            return exit_io_failed;
        }
        run = std::make_unique<kit_run>();
        if (int status = open_and_check(*run, context); status != exit_success)
            return status;
        refused = refusal_of(*run);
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
    bool all_in = std::all_of(run->steps.begin(), run->steps.end(),
                              [](const prepared& step) { return step.moved_in || (step.fresh.empty() && step.moved_aside); });
    if (all_in)
        for (std::size_t k = 0; k < kit.targets.size(); ++k) {
            kit_state was = run->check.verdicts[k].state;
            std::fprintf(context.out, "%s: %s\n", printable(kit.targets[k].path).c_str(),
                         needs_change(was) ? done_word(kit.targets[k], was) : "already applied");
        }
    close_fix_kit(run->check.kit);
    return status;
}
