/*
 * Applies a deletion or an update to an existing package by writing a changed copy that then takes
 * its place. change_package carries one change_run through reading the old package, planning,
 * checking limits and reporting, and writes unless the run is dry or would change nothing.
 * Planning only marks old entries with a fate and collects names to add; the later steps work from
 * those marks. The old package stays open throughout, since its entries are compared with the
 * inputs and the kept ones are copied from it. A step that does not return exit_completed stops
 * the ones after it.
 */
#include "package_change.h"

#include "archive_input.h"
#include "entry_selection.h"
#include "trunker_exit_status.h"
#include "existing_package.h"
#include "input_list.h"
#include "name_index.h"
#include "open_failure.h"
#include "package_edit.h"
#include "package_walk.h"
#include "package_writer.h"
#include "printable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// What becomes of an entry of the old package.
enum class fate { kept, replaced, deleted };

// An entry's place in change_run::entries must equal its head.index: both plans get entry numbers
// made from head.index and use them directly as subscripts.
struct old_entry {
    entry_head head;
    std::uint64_t record_size = 0;  // its texts and data part, as they lie
    fate becomes = fate::kept;
    // Empty until an input claims the entry. It stays set even when the data turns out the same,
    // so a second input for that entry is still noticed.
    std::string input;              // the file named for it: its data replaces the entry's where they differ
};

// State shared by the steps of one change. The edit handed to the writer points into entries and
// calls back into this object, so it must stay in place, with entries unaltered, until the writing
// ends.
struct change_run {
    const trunker_command_line* line = nullptr;
    std::FILE* console = nullptr;
    package_source source;
    package_start start;
    std::vector<old_entry> entries;
    std::vector<std::string> added;        // the names of entries added at the end
    std::vector<std::string> added_paths;  // and their files
    std::string text1;
    std::string text2;
    file_stamp read_stamp;  // the package as it was opened to be read
    std::vector<input_refusal> refusals;  // left out with --skip-unstorable
    std::size_t unchanged = 0;  // files that hold their entry's data already
    // --from: the archive, and the member and size of each name of it.
    std::unique_ptr<archive_members> archive;
    // Keyed by the listing's path, the same string later passed to open_change_input; the value is
    // the member's number, then its size. Empty without --from.
    std::map<std::string, std::pair<std::size_t, std::uint64_t>> members;
};

// Opens the input of a name: the file, or with --from the archive's member.
void open_change_input(change_run& run, const std::string& path, input_file& input)
{
    // run.archive is the switch between the two sources: once plan_update sets it, paths are
    // looked up in members and not opened as files.
    if (!run.archive) {
        open_input_file(path, input);
        return;
    }
    auto member = run.members.find(path);
    if (member == run.members.end() || !run.archive->open(member->second.first, member->second.second, input)) {
        // A failed lookup never reaches the archive's open, so the state is set here;
        // file_holds_entry_data then sees an input that is not opened and counts it as different.
        input.state = input_state::unreadable;
        std::fprintf(stderr, "trunker: %s\n", run.archive->failure().c_str());
    }
}

// The package as the command line named it, before -C moved the run.
std::string shown_package(const change_run& run)
{
    const trunker_command_line& line = *run.line;
    return printable(line.package_as_given.empty() ? line.package : line.package_as_given);
}

// Prints the reason and hands the status back, so that a caller can report and stop in one return
// statement. It leaves the package and the marks in run alone.
int refuse(change_run& run, int status, const std::string& why)
{
    std::fprintf(run.console, "%s\n", why.c_str());
    return status;
}

// The name an input is found by among the entries: as given, else without
// the "./" it may begin with (trunker --update P . names ./DATA/A.TXT).
std::uint32_t find_entry_for(const name_index& names, const std::string& name)
{
    // The name as given comes first, so an entry whose stored name really begins with "./" wins
    // over one without it.
    std::uint32_t found = find_indexed_name(names, name, true);
    std::string_view bare = name;
    // Takes off one "./" a round: "././A.TXT" is tried next as "./A.TXT", then as "A.TXT". An
    // ambiguous match also ends the loop, and goes back to the caller to be refused.
    while (found == NAME_NOT_FOUND && bare.compare(0, 2, "./") == 0) {
        bare.remove_prefix(2);
        found = find_indexed_name(names, bare, true);
    }
    return found;
}

// Reads every entry's head of the old package, each checked as untrunker
// test checks it, before anything is written.
int read_old_package(change_run& run)
{
    const std::string& path = run.line->package;
    // Cleared so that a failure which sets no errno is not explained by an older error.
    errno = 0;
    if (!open_package_source(path, run.source, READ_AHEAD_SPARSE)) {
        // Copied at once, because the calls that build the message may change errno.
        int error = errno;
        return refuse(run, exit_package_not_created,
                      "Error opening TRN file " + shown_package(run) + ": " + open_failure_text(path, error, "a package") +
                          (error == ENOENT ? " (--create makes a new one)." : "."));
    }
    // Taken before the entries are read, so that a change made to the package while this run reads
    // or plans still shows when write_changed_package hands the stamp to guard_replacement.
    run.read_stamp = stamp_of_stream(run.source.file, path);
    // Refused here for the plainer message. Other results go on to the reading below, which
    // decides for itself whether the package is sound.
    if (existing_file_at(path) == existing_file::not_a_package)
        return refuse(run, exit_package_not_created,
                      "TRN file " + shown_package(run) + " is not a TRN file, and is left as it is.");
    package_damage damage;
    bool sound = read_package_start(run.source, run.start, damage);
    if (sound) {
        package_walk walk = walk_entries(run.source, run.start);
        walk_step step;
        // The walk stops at the first step that is not an entry. Only walk_step::end means the
        // whole package was read; another result leaves its reason in walk.damage.
        while ((step = next_entry(walk)) == walk_step::entry) {
            old_entry entry;
            entry.head = walk.entry;
            entry.record_size = entry_record_size(entry.head.name, entry.head.text2, entry.head.text3,
                                                  entry.head.data_size);
            run.entries.push_back(entry);
        }
        sound = step == walk_step::end;
        damage = walk.damage;
    }
    if (!sound)
        return refuse(run, exit_package_not_created,
                      "TRN file " + shown_package(run) + " is damaged, and is left as it is: " + describe_damage(damage) + ".");
    // The flag is tested and not the text, so an empty text given on the command line clears the
    // header text, while one not given keeps the old.
    run.text1 = run.line->text1_given ? run.line->text1 : run.start.text1;
    run.text2 = run.line->text2_given ? run.line->text2 : run.start.text2;
    return exit_completed;
}

// Pairs each name with its head.index, the number that comes back in name_choice::entries and
// subscripts run.entries.
std::vector<named_entry> named_entries(const change_run& run)
{
    std::vector<named_entry> named;
    for (const old_entry& entry : run.entries)
        named.push_back({static_cast<std::uint32_t>(entry.head.index), entry.head.name});
    return named;
}

// --delete: every NAME selects at least one entry, or nothing changes.
int plan_deletion(change_run& run)
{
    entry_choices choices = index_entries(named_entries(run));
    for (const std::string& asked : run.line->paths) {
        name_choice choice = choose_entries(asked, choices);
        if (choice.ambiguous)
            return refuse(run, exit_package_not_created,
                          "Cannot delete " + printable(asked) + ": it matches more than one entry as DOS would; "
                          "give its exact name. Nothing was changed.");
        if (choice.entries.empty())
            return refuse(run, exit_package_not_created,
                          "Cannot delete " + printable(asked) + ": no entry or folder of this name. Nothing was changed.");
        // Marking an entry twice does no harm, so names that overlap are fine. A later name that
        // is refused leaves earlier marks behind, but change_package then stops before anything
        // acts on them.
        for (std::uint32_t index : choice.entries)
            run.entries[index].becomes = fate::deleted;
    }
    return exit_completed;
}

// The buffer given to file_holds_entry_data is twice this long: the first half takes the entry's
// bytes, the second the file's.
constexpr std::size_t COMPARE_CHUNK = 1024 * 1024;

// True when the file at path holds exactly the entry's data, compared in
// chunks (buffers: room for two): such an entry is kept as it lies, as
// zip -u keeps what did not change. A read that fails, of either, makes
// the entry one to replace.
bool file_holds_entry_data(change_run& run, const old_entry& entry, const std::string& path,
                           unsigned char* buffers)
{
    input_file input;
    open_change_input(run, path, input);
    // Unequal lengths settle the matter without reading any data. Two empty ones skip the loop and
    // count as the same.
    bool same = input.state == input_state::opened && input.length == entry.head.data_size;
    package_io io = stream_io(run.source.file);
    for (std::uint64_t offset = 0; same && offset < entry.head.data_size;) {
        // The last chunk is cut to what is left: 2,500,000 bytes are compared as 1,048,576,
        // 1,048,576 and 402,848.
        auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(COMPARE_CHUNK, entry.head.data_size - offset));
        std::size_t done = 0;
        package_damage damage;
        // The order matters: the file is read only after the entry's chunk arrived whole, and
        // memcmp runs only once both halves hold wanted bytes, so stale buffer contents are not
        // compared.
        same = read_entry_data_at(io, entry.head, offset, buffers, wanted, done, damage) == data_read::done &&
               done == wanted && read_input(input, buffers + COMPARE_CHUNK, wanted) == wanted &&
               std::memcmp(buffers, buffers + COMPARE_CHUNK, wanted) == 0;
        offset += wanted;
    }
    close_input_file(input);
    return same;
}

// --update: each file names the entry it replaces (exact, else the one DOS
// matches), or is added at the end.
int plan_update(change_run& run)
{
    input_listing inputs;
    if (run.line->archive.empty()) {
        inputs = list_inputs(run.line->paths, {run.line->dos_names, run.line->excludes}, run.line->package);
    } else {
        archive_listing listed = list_archive(run.line->archive, {run.line->dos_names, run.line->excludes});
        // names, paths, members and sizes run in parallel, one place for one listed member.
        for (std::size_t k = 0; k < listed.listing.names.size(); ++k)
            run.members[listed.listing.paths[k]] = {listed.members[k], listed.sizes[k]};
        say_repeated_names(run.console, listed);
        // Moved only after the last use of listed; from here on, files and archive members are
        // planned by the same code.
        inputs = std::move(listed.listing);
        // Kept in run because members are read twice at different times: in the comparison below,
        // and again when the package is written.
        run.archive.reset(new archive_members(run.line->archive));
    }
    // Failures and refusals are printed in full before the run stops, so the user can mend them in
    // one go.
    for (const std::string& failure : inputs.failures)
        std::fprintf(run.console, "Cannot store %s.\n", failure.c_str());
    for (const input_refusal& refusal : inputs.refusals) {
        if (run.line->skip_unstorable)
            std::fprintf(stderr, "trunker: leaving out %s\n", refusal.text.c_str());
        else
            std::fprintf(run.console, "Cannot store %s.\n", refusal.text.c_str());
    }
    // Checked apart from the refusals, since --skip-unstorable does not get past a failure.
    if (!inputs.failures.empty())
        return refuse(run, exit_package_not_created, "Nothing was changed.");
    if (!inputs.refusals.empty() && !run.line->skip_unstorable)
        return refuse(run, exit_package_not_created,
                      "Nothing was changed: --skip-unstorable leaves out what a package cannot hold.");
    // Remembered for change_package, which turns an otherwise completed run into
    // exit_files_left_out.
    run.refusals = inputs.refusals;
    if (inputs.root_taken_off)
        std::fputs("Storing names without their leading /.\n", run.console);
    for (const std::string& name : inputs.left_out)
        std::fprintf(run.console, "Leaving out %s: it is the package itself.\n", name.c_str());
    name_index names;
    for (const old_entry& entry : run.entries)
        add_indexed_name(names, entry.head.name, static_cast<std::uint32_t>(entry.head.index));
    // Allocated once and reused for each input that is compared.
    std::unique_ptr<unsigned char[]> buffers(new unsigned char[2 * COMPARE_CHUNK]);
    for (std::size_t k = 0; k < inputs.names.size(); ++k) {
        const std::string& name = inputs.names[k];
        std::uint32_t found = find_entry_for(names, name);
        if (found == NAME_AMBIGUOUS)
            return refuse(run, exit_package_not_created,
                          "Cannot update " + printable(name) + ": it matches more than one entry as DOS would. "
                          "Nothing was changed.");
        if (found == NAME_NOT_FOUND) {
            run.added.push_back(name);
            run.added_paths.push_back(inputs.paths[k]);
            continue;
        }
        old_entry& entry = run.entries[found];
        // Two inputs can lead to one entry, as ./A.TXT and A.TXT do when the package holds only
        // A.TXT. Neither is preferred, so the run is refused.
        if (!entry.input.empty())
            return refuse(run, exit_package_not_created,
                          "Cannot update " + printable(entry.head.name) + " from both " + printable(entry.input) +
                          " and " + printable(inputs.paths[k]) + ". Nothing was changed.");
        // Set before the comparison, so the check above also catches a second input for an entry
        // found unchanged.
        entry.input = inputs.paths[k];
        if (file_holds_entry_data(run, entry, inputs.paths[k], buffers.get()))
            ++run.unchanged;  // kept as it lies
        else
            entry.becomes = fate::replaced;
    }
    return exit_completed;
}

// True when nothing the run would write differs from what is there.
bool changes_nothing(const change_run& run)
{
    if (!run.added.empty() || run.text1 != run.start.text1 || run.text2 != run.start.text2)
        return false;
    for (const old_entry& entry : run.entries)
        if (entry.becomes != fate::kept)
            return false;
    return true;
}

// Entries the changed package will hold: kept, replaced and added ones, without the slots reserved
// beyond them.
std::size_t new_count(const change_run& run)
{
    std::size_t count = run.added.size();
    for (const old_entry& entry : run.entries)
        count += entry.becomes == fate::deleted ? 0 : 1;
    return count;
}

// The slots the changed package declares: as many as before, less those
// of the entries deleted, more where the entries added need them. Slots
// the package reserved beyond its entries stay reserved.
std::uint16_t new_declared_count(const change_run& run)
{
    // With 10 slots declared, 6 entries, 2 deleted and 1 added, count is 5 and kept_slots 8, so 8
    // are declared. With 7 added instead, count is 11 and 11 are declared.
    std::size_t count = new_count(run);
    std::size_t deleted = 0;
    for (const old_entry& entry : run.entries)
        deleted += entry.becomes == fate::deleted ? 1 : 0;
    // The comparison keeps the unsigned subtraction from wrapping below zero.
    std::size_t kept_slots = run.start.declared_count > deleted ? run.start.declared_count - deleted : 0;
    // The cast loses nothing of count, because check_limits has refused a larger one before it
    // first calls this function.
    return static_cast<std::uint16_t>(count > kept_slots ? count : kept_slots);
}

// An archive member's size comes from the listing, without opening it; a file is opened just to
// learn its length as it is now.
std::uint64_t input_length(const change_run& run, const std::string& path)
{
    auto member = run.members.find(path);
    if (run.archive)
        return member != run.members.end() ? member->second.second : 0;
    input_file input;
    open_input_file(path, input);
    std::uint64_t length = input.length;
    close_input_file(input);
    return length;
}

// The 65,535 entries and the 4 GiB, checked before anything is written.
int check_limits(change_run& run)
{
    // Must come before the size is summed, as new_declared_count narrows the count to 16 bits.
    if (new_count(run) > DECLARED_COUNT_LIMIT)
        return refuse(run, exit_size_limit,
                      "TRN file would pass 65,535 entries: it is left as it was.");
    std::uint64_t size = package_prefix_size(new_declared_count(run), run.text1, run.text2);
    for (const old_entry& entry : run.entries) {
        // Deleted entries match neither branch and add nothing. A replaced one keeps its name and
        // texts, so only its data length is measured anew. A total exactly at the limit is
        // accepted.
        if (entry.becomes == fate::kept)
            size += entry.record_size;
        else if (entry.becomes == fate::replaced)
            size += entry_record_size(entry.head.name, entry.head.text2, entry.head.text3, input_length(run, entry.input));
    }
    for (std::size_t k = 0; k < run.added.size(); ++k)
        size += entry_record_size(run.added[k], "", "", input_length(run, run.added_paths[k]));
    if (size > PACKAGE_SIZE_LIMIT)
        return refuse(run, exit_size_limit, "TRN file would pass the 4 GiB limit: it is left as it was.");
    return exit_completed;
}

// Serves both the dry run and the real one, with "Would replace" against "Replacing". It runs
// before the writing, so its lines announce the change and do not confirm it.
void print_plan(const change_run& run, bool dry_run)
{
    if (run.unchanged > 0)
        std::fprintf(run.console, "%s %s as %s: %s the same bytes.\n", dry_run ? "Would leave" : "Leaving",
                     counted(run.unchanged, "entry", "entries").c_str(), run.unchanged == 1 ? "it is" : "they are",
                     run.unchanged == 1 ? "its file holds" : "their files hold");
    const char* would = dry_run ? "Would " : "";
    for (const old_entry& entry : run.entries) {
        // With --from the archive is named here and not the member, whose path is only a key into
        // members.
        if (entry.becomes == fate::replaced)
            std::fprintf(run.console, "%s%s %s from %s.\n", would, dry_run ? "replace" : "Replacing",
                         printable(entry.head.name).c_str(),
                         printable(run.archive ? run.line->archive : entry.input).c_str());
        else if (entry.becomes == fate::deleted)
            std::fprintf(run.console, "%s%s %s.\n", would, dry_run ? "delete" : "Deleting",
                         printable(entry.head.name).c_str());
    }
    for (const std::string& name : run.added)
        std::fprintf(run.console, "%s%s %s.\n", would, dry_run ? "add" : "Adding", printable(name).c_str());
}

// The changed package as the writer takes it: kept entries as they lie,
// replaced ones in their place from their files, added ones at the end.
package_edit planned_edit(change_run& run)
{
    package_edit edit;
    edit.text1 = run.text1;
    edit.text2 = run.text2;
    edit.declared = new_declared_count(run);
    // path is captured by value because the opener is called after this lambda has returned,
    // whereas run is held by reference and must outlive the edit.
    auto from_file = [&run](const std::string& name, const std::string& text2, const std::string& text3,
                            const std::string& path) {
        edited_entry made;
        made.name = name;
        made.text2 = text2;
        made.text3 = text3;
        // Stores how to open the input without opening it, so building the plan holds no files
        // open.
        made.open = [&run, path](input_file& input) { open_change_input(run, path, input); };
        return made;
    };
    for (const old_entry& entry : run.entries) {
        if (entry.becomes == fate::kept) {
            edited_entry kept;
            // Points into run.entries, so that vector must not grow or be cleared before the edit
            // is written.
            kept.old = &entry.head;
            edit.entries.push_back(kept);
        } else if (entry.becomes == fate::replaced) {
            // The stored name and both texts come from the old entry and not from the input, so
            // updating DATA\A.TXT from ./DATA/A.TXT leaves the name as it was.
            edit.entries.push_back(from_file(entry.head.name, entry.head.text2, entry.head.text3, entry.input));
        }
    }
    for (std::size_t k = 0; k < run.added.size(); ++k)
        edit.entries.push_back(from_file(run.added[k], "", "", run.added_paths[k]));
    return edit;
}

// For failures once the new package has been started: it is discarded first, then the reason is
// reported. why must be a complete sentence, since another is joined to it.
int stop_on_failure(change_run& run, package_stream& out, int status, const std::string& why)
{
    discard_package(out);
    return refuse(run, status, why + " TRN file " + shown_package(run) + " is left as it was.");
}

int write_changed_package(change_run& run)
{
    package_stream out;
    errno = 0;
    if (create_package(out, run.line->package) != replacement_start::started)
        return refuse(run, exit_package_not_created,
                      "Error creating the changed TRN file beside " + shown_package(run) + ": " +
                          system_reason(errno) + ".");
    // Another run (an update, a delete, a patch) may change the package
    // while this one reads it: that change is never renamed away.
    guard_replacement(out.replacement, run.read_stamp);
    package_edit edit = planned_edit(run);
    // Reads kept entries from the old package's stream while writing the new one, so run.source
    // has to stay open until this returns.
    edit_result written = write_edited_package(out, run.source.file, edit);
    switch (written.failure) {
    case edit_failure::none: break;
    case edit_failure::too_many_entries:
    case edit_failure::over_limit:  // both checked before, against the files as they were then
        return stop_on_failure(run, out, exit_size_limit,
                               written.failure == edit_failure::over_limit ? "TRN file would pass the 4 GiB limit."
                                                                           : "TRN file would pass 65,535 entries.");
    case edit_failure::header_text:
    case edit_failure::entry_text:
        return stop_on_failure(run, out, exit_package_not_created,
                               std::string(written.failure == edit_failure::header_text ? "A header text "
                                           : written.name                            ? "An entry's name "
                                                                                     : "An entry's text ") +
                                   written.problem + ".");
    case edit_failure::write_failed:
        return stop_on_failure(run, out, exit_write_failed,
                               "Error writing TRN file: " + system_reason(written.error) + ".");
    case edit_failure::old_unreadable:
        return stop_on_failure(run, out, exit_package_not_created,
                               "Error reading TRN file: " + system_reason(written.error) + ".");
    case edit_failure::input_unreadable:
        return stop_on_failure(run, out, exit_input_read_short, "An input could not be read whole.");
    }
    // Closed first: Windows renames nothing over a file that is open.
    close_package_source(run.source);
    // changed_meanwhile gets its own message because running the command again helps there; other
    // write trouble is looked for in the stream's state just below.
    if (!keep_package(out) && out.replacement.changed_meanwhile)
        return refuse(run, exit_package_not_created,
                      "TRN file " + shown_package(run) +
                          " changed meanwhile, not replaced: nothing was written, and the change made to it "
                          "stays. Run the command again to change the package as it is now.");
    if (!package_ok(out))
        return refuse(run, exit_write_failed, "Error writing TRN file: " + system_reason(out.error) +
                                                  ". TRN file " + shown_package(run) + " is left as it was.");
    // Counts the entries written, so deleted ones and reserved slots are not in the number.
    std::fprintf(run.console, "TRN file %s: %s.\n", shown_package(run).c_str(),
                 counted(edit.entries.size(), "entry", "entries").c_str());
    return exit_completed;
}

} // namespace

int change_package(const trunker_command_line& line, std::FILE* console)
{
    change_run run;
    run.line = &line;
    run.console = console;
    int status = read_old_package(run);
    // Any mode other than delete_entries is handled as an update.
    if (status == exit_completed)
        status = line.mode == trunker_mode::delete_entries ? plan_deletion(run) : plan_update(run);
    // Runs for a dry run too, which therefore refuses a change that would pass a limit just as the
    // real run does.
    if (status == exit_completed)
        status = check_limits(run);
    if (status == exit_completed) {
        print_plan(run, line.dry_run);
        if (line.dry_run)
            std::fputs("Nothing was changed (--dry-run).\n", console);
        else if (changes_nothing(run))
            std::fprintf(console, "TRN file %s is left as it is: nothing in it would change.\n",
                         shown_package(run).c_str());
        else
            status = write_changed_package(run);
    }
    // Also applies when the run was dry or changed nothing, but does not cover the status of a run
    // that failed. A deletion records no refusals and so does not get here.
    if (status == exit_completed && !run.refusals.empty()) {
        std::fprintf(console, "Left out %s that a package cannot hold (named on standard error).\n",
                     refusals_by_kind(run.refusals).c_str());
        status = exit_files_left_out;
    }
    // Reached on every outcome, including a failed open and a write that has closed the source
    // already, so close_package_source has to accept both.
    close_package_source(run.source);
    return status;
}
