// check and apply of several scripts and kits, applied in the order given.
// Every member is checked against the state the ones before it leave, on
// copies of the files they change (beside them for apply, in a scratch
// folder for check), before any file is written; then apply renames every
// copy in as one change, as a kit does. A byte patch is taken where the
// file is its original, is its result (already applied), or, for fixes made
// independently for one build, where the file was its original when the
// stack began and has had only byte patches since: then no two members may
// change one byte differently.
#include "patch_operations.h"

#include "dos_path.h"
#include "input_file.h"
#include "kit_check.h"
#include "kit_paths.h"
#include "kit_commit.h"
#include "kit_file.h"
#include "kit_prepare.h"
#include "large_file.h"
#include "printable.h"
#include "process_setup.h"
#include "regular_file.h"
#include "replace_file.h"
#include "script_check.h"
#include "target_reader.h"
#include "verb_shell.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// One file the members change, as they leave it so far.
struct stacked_file {
    std::string path;          // in the folder: as found, or where it goes
    std::string label;         // as the first member names it
    bool existed = false;      // when the stack began
    bool present = false;      // after the members so far
    std::string content;       // what holds it now: path, or the staged copy
    std::string staged;        // the copy the members write, once made
    bool patched_only = true;  // made from the start by byte patches alone
    bool start_known = false;
    recorded_file start;       // its identity when the stack began
    bool now_known = false;
    recorded_file now;         // its identity now
    bool changed_back = false; // the members leave it as it was
    // The bytes each byte patch so far wrote, by member.
    std::vector<std::pair<std::size_t, byte_overlay>> writes;
};

struct stack_run {
    const operation_context* context = nullptr;
    bool apply = false;
    fs::path scratch;  // check: where the copies go
    std::size_t copies = 0;
    std::vector<std::string> members;
    std::vector<std::string> labels;  // how messages name the members
    std::map<std::string, stacked_file> files;  // by folded path
    std::vector<std::string> order;             // their keys, in the order first named
    std::vector<std::string> lines;
    bool blocked = false;
    bool any_applies = false;  // a member has something to change
    int status = exit_success;
    folder_change change;
};

void block(stack_run& run, int status)
{
    run.blocked = true;
    if (run.status == exit_success || status == exit_io_failed)
        run.status = status;
}

void say(stack_run& run, std::size_t member, const std::string& path, const std::string& what)
{
    run.lines.push_back(printable(run.labels[member]) + ": " + printable(path) + ": " + what);
}

stacked_file& file_named(stack_run& run, const std::string& path)
{
    std::string key = folded_path(path);
    auto found = run.files.find(key);
    if (found != run.files.end())
        return found->second;
    stacked_file file;
    file.label = path;
    file.path = find_in_folder(path);
    file.existed = something_at(file.path);
    file.present = file.existed;
    file.content = file.path;
    run.order.push_back(key);
    return run.files.emplace(key, file).first->second;
}

bool identity_now(stacked_file& file, recorded_file& identity)
{
    if (!file.now_known && !identity_of_file(file.content, file.now))
        return false;
    file.now_known = true;
    if (!file.start_known && file.content == file.path) {
        file.start = file.now;
        file.start_known = true;
    }
    identity = file.now;
    return true;
}

// Where the copy of a file goes: beside it (apply), or in the scratch
// folder; where it has one, where the next one goes before taking its place.
std::string copy_path(stack_run& run, const stacked_file& file)
{
    if (run.apply)
        return file.path + (file.staged.empty() ? KIT_NEW_SUFFIX : KIT_NEXT_SUFFIX);
    return (run.scratch / ("copy-" + std::to_string(run.copies++))).string();
}

// The file's copy made, where the members have none yet; false (error set)
// when it cannot be.
bool make_copy(stack_run& run, stacked_file& file, std::string& error)
{
    if (!file.staged.empty())
        return true;
    std::string copy = copy_path(run, file);
    bool made = copy_to_new_file(file.content, copy, error);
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

// The first offset at which the file at path does not hold the bytes of
// expected (read in order), or -1 where it holds them all; -2 when it
// cannot be read.
std::int64_t first_mismatch(const std::string& path, const byte_overlay& expected, unsigned char& was, unsigned char& wanted)
{
    target_reader reader;
    if (!open_target_reader(path, file_access::read, reader))
        return -2;
    std::vector<unsigned char> held;
    std::int64_t at = -1;
    for (const auto& [offset, bytes] : expected) {
        held.resize(bytes.size());
        std::size_t got = offset < reader.size ? read_target_in_order(reader, offset, held.data(), held.size()) : 0;
        for (std::size_t k = 0; k < bytes.size() && at < 0; ++k)
            if (k >= got || held[k] != static_cast<unsigned char>(bytes[k])) {
                at = static_cast<std::int64_t>(offset + k);
                was = k < got ? held[k] : 0;
                wanted = static_cast<unsigned char>(bytes[k]);
            }
        if (at >= 0)
            break;
    }
    close_target_reader(reader);
    return at;
}

std::string hex_offset(std::uint64_t offset)
{
    char text[32];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(offset));
    return text;
}

std::string hex_byte(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02x", byte);
    return text;
}

// A byte an earlier member of the stack writes differently: its offset and
// that member; false where there is none.
bool find_conflict(const stacked_file& file, const byte_overlay& final, std::size_t& member, std::uint64_t& offset)
{
    for (const auto& [earlier, written] : file.writes)
        for (const auto& [at, bytes] : final) {
            std::string mine(bytes);
            std::string theirs(bytes);
            overlay_apply(written, at, theirs.size(), reinterpret_cast<unsigned char*>(&theirs[0]));
            if (mine == theirs)
                continue;
            std::size_t k = 0;
            while (mine[k] == theirs[k])
                ++k;
            member = earlier;
            offset = at + k;
            return true;
        }
    return false;
}

// One byte patch of a member: a script's section, or a kit's patch target.
struct byte_patch {
    std::string path;
    script_target* section = nullptr;
    bool identified = false;  // before and after known
    recorded_file before;
    recorded_file after;
    std::uint64_t cut_to = UINT64_MAX;  // a kit's patch that shortens
};

void stack_byte_patch(stack_run& run, std::size_t member, const byte_patch& patch)
{
    stacked_file& file = file_named(run, patch.path);
    const byte_overlay& final = final_bytes(*patch.section);
    if (!file.present) {
        say(run, member, patch.path, "cannot be opened: is not there");
        block(run, exit_io_failed);
        return;
    }
    recorded_file now;
    if (!identity_now(file, now)) {
        say(run, member, patch.path, "cannot be opened: cannot be read whole: " + errno_text());
        block(run, exit_io_failed);
        return;
    }
    if (patch.identified && same_identity(now, patch.after)) {
        say(run, member, patch.path, "already applied");
        return;
    }
    std::string how = "applies";
    const std::string* verify_in = &file.content;
    if (patch.identified && !same_identity(now, patch.before)) {
        if (!(file.patched_only && file.start_known && same_identity(file.start, patch.before))) {
            unsigned char was = 0;
            unsigned char wanted = 0;
            if (!final.empty() && first_mismatch(file.content, final, was, wanted) == -1) {
                say(run, member, patch.path, "already applied (every byte it writes is there)");
                return;
            }
            say(run, member, patch.path,
                "not the file this script was made for: it is " + identity_text(now) + " as the ones before leave it; "
                "the script turns " + identity_text(patch.before) + " into " + identity_text(patch.after));
            block(run, exit_negative);
            return;
        }
        // Made for the original the stack began with, beside the others.
        std::size_t other = 0;
        std::uint64_t offset = 0;
        if (find_conflict(file, final, other, offset)) {
            say(run, member, patch.path,
                "changes the byte at offset " + hex_offset(offset) + " otherwise than " +
                    printable(run.labels[other]) + " does: the two cannot both be applied");
            block(run, exit_negative);
            return;
        }
        verify_in = &file.path;  // its VER lines hold the bytes the stack began with
        how = "applies (made for the same original as the ones before)";
    }
    unsigned char was = 0;
    unsigned char wanted = 0;
    std::int64_t mismatch = first_mismatch(*verify_in, patch.section->originals, was, wanted);
    if (mismatch == -2) {
        say(run, member, patch.path, "cannot be opened");
        block(run, exit_io_failed);
        return;
    }
    if (mismatch >= 0) {
        unsigned char ignored_was = 0;
        unsigned char ignored_wanted = 0;
        if (!patch.identified && !final.empty() &&
            first_mismatch(file.content, final, ignored_was, ignored_wanted) == -1) {
            say(run, member, patch.path, "already applied");
            return;
        }
        say(run, member, patch.path,
            "does not apply: Mismatch at offset " + hex_offset(static_cast<std::uint64_t>(mismatch)) + ": expected " +
                hex_byte(wanted) + ", was " + hex_byte(was) + ".");
        block(run, exit_negative);
        return;
    }
    say(run, member, patch.path, how);
    run.any_applies = true;
    if (run.blocked)
        return;  // nothing more is written once the stack cannot be applied
    std::string error;
    if (!write_bytes(run, file, final, patch.cut_to, error)) {
        say(run, member, patch.path, error);
        block(run, exit_io_failed);
        return;
    }
    file.writes.emplace_back(member, final);
}

void stack_script(stack_run& run, std::size_t member)
{
    walk_options options;
    options.script_only = true;
    options.collect_originals = true;
    walk_result walked = walk_script(run.members[member], options);
    if (walked.how != script_walk::read_to_end) {
        const std::string& path = run.members[member];
        std::string error = walked.error.compare(0, path.size(), path) == 0
                                ? run.labels[member] + walked.error.substr(path.size())
                                : walked.error;
        run.lines.push_back(printable(error));
        block(run, walked.how == script_walk::cannot_be_read ? exit_io_failed : exit_negative);
        return;
    }
    for (const auto& section : walked.targets) {
        byte_patch patch;
        patch.path = section->path;
        patch.section = section.get();
        patch.identified = section->has_original && section->has_result && !section->original.digest.empty() &&
                           !section->result.digest.empty();
        patch.before = section->original;
        patch.after = section->result;
        stack_byte_patch(run, member, patch);
    }
}

void stack_kit(stack_run& run, std::size_t member)
{
    kit_check check;
    std::string error;
    if (!open_fix_kit(run.members[member], check.kit, error)) {
        run.lines.push_back(printable(run.labels[member]) + ": " + printable(error));
        block(run, exit_io_failed);
        return;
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
        if (target.action == kit_action::patch) {
            byte_patch patch;
            patch.path = target.path;
            for (const auto& section : walked.targets)
                if (section->path == target.path)
                    patch.section = section.get();
            if (patch.section == nullptr) {
                say(run, member, target.path, "the kit's script has no section for it");
                block(run, exit_negative);
                continue;
            }
            patch.identified = true;
            patch.before = target.before;
            patch.after = target.after;
            patch.cut_to = target.after.size;
            stack_byte_patch(run, member, patch);
            continue;
        }
        stacked_file& file = file_named(run, target.path);
        kit_verdict& verdict = check.verdicts[k];
        check_kit_target_at(check, k, file.content, file.present, verdict);
        std::string line = verdict_line(target, verdict);
        run.lines.push_back(printable(run.labels[member]) + ": " + line);
        if (verdict.state == kit_state::cannot_be_opened) {
            block(run, exit_io_failed);
            continue;
        }
        if (verdict.state == kit_state::not_the_file) {
            block(run, exit_negative);
            continue;
        }
        if (verdict.state == kit_state::already_applied)
            continue;
        run.any_applies = true;
        if (run.blocked)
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
        std::string fresh = copy_path(run, file);
        bool ok = !run.apply || target.action != kit_action::make || make_folders_for(run.change, fresh, error);
        ok = ok && prepare_kit_target(check, k, verdict, fresh, error);
        if (ok && !file.staged.empty() && !remove_file(file.staged)) {
            ok = false;
            error = "cannot be written: " + errno_text();
        }
        if (ok && !file.staged.empty() && !rename_file(fresh, file.staged)) {
            ok = false;
            error = "cannot be written: " + errno_text();
        }
        if (!ok) {
            remove_file(fresh);
            say(run, member, target.path, error);
            block(run, exit_io_failed);
            continue;
        }
        if (file.staged.empty())
            file.staged = fresh;
        file.content = file.staged;
        file.present = true;
    }
    close_fix_kit(check.kit);
}

// The copies made, removed: nothing of the stack is kept.
void remove_copies(stack_run& run)
{
    for (auto& [key, file] : run.files)
        if (!file.staged.empty())
            remove_file(file.staged);
    undo_folder_change(run.change);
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
    for (const std::string& line : run.lines)
        std::fprintf(run.context->out, "%s\n", line.c_str());
    if (run.blocked) {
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
    if (!commit_folder_change(run.change, error)) {
        remove_copies(run);
        std::fprintf(run.context->out, "%s; nothing was changed\n", error.c_str());
        return exit_io_failed;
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

// Every path the members name, to clear what a stopped run of the stack
// left before it runs again.
std::vector<std::string> named_paths(const stack_run& run)
{
    std::vector<std::string> paths;
    for (const std::string& member : run.members) {
        if (looks_like_fix_kit(member)) {
            open_kit kit;
            std::string error;
            if (open_fix_kit(member, kit, error))
                for (const kit_target& target : kit.kit.targets)
                    paths.push_back(target.path);
            close_fix_kit(kit);
            continue;
        }
        walk_options options;
        options.script_only = true;
        walk_result walked = walk_script(member, options);
        for (const auto& target : walked.targets)
            paths.push_back(target->path);
    }
    return paths;
}

} // namespace

int stack_operation(const operation_context& context, bool apply)
{
    stack_run run;
    run.context = &context;
    run.apply = apply;
    run.members = context.members;
    run.labels = context.labels.size() == context.members.size() ? context.labels : context.members;
    if (apply) {
        // A stopped run of the stack is taken back to where the stack
        // began, and made again from there.
        defer_stop_signals();
        std::string error;
        if (!clear_stopped_run(context.out, named_paths(run), true, error)) {
            std::fprintf(context.err, "patchscript: %s\n", error.c_str());
            return exit_io_failed;
        }
    }
    if (!apply) {
        std::error_code error;
        run.scratch = fs::temp_directory_path(error) / ("trn-stack-" + std::to_string(process_number()));
        if (error || !fs::create_directory(run.scratch, error)) {
            std::fprintf(context.err, "patchscript: a temporary folder cannot be made: %s\n", error.message().c_str());
            return exit_io_failed;
        }
    }
    int status = run_stack(run);
    if (!apply) {
        std::error_code error;
        fs::remove_all(run.scratch, error);
    }
    return status;
}
