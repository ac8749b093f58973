// extract: each entry's data to a file below the folder, named by its stored
// name. Names that could leave the folder are refused, links are never
// followed, nothing is replaced unless asked, and no file appears under its
// own name before it is whole. Entries that land on one file (the same
// name, or names a case-insensitive file system takes for one) share it by
// one rule: the first data is kept, the same data is written once.
#include "untrunker_commands.h"

#include "verb_shell.h"
#include "extract_path.h"
#include "fnv1a.h"
#include "name_selection.h"
#include "output_staging.h"
#include "output_tree.h"
#include "page_buffer.h"
#include "printable.h"
#include "process_setup.h"
#include "open_failure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace {

// Refusals of one kind shown before the rest are summed up in one line.
constexpr std::size_t refusals_shown = 3;

// Blocks gather here, so that a file is written in large pieces.
constexpr std::size_t write_chunk_size = 32 * BLOCK_LIMIT;
// Blocks handed to one vectored write from the mapping: as many as it takes.
constexpr std::size_t spans_at_once = 1024;
constexpr std::size_t blocks_at_once = 128;

// A file this run made. Its name is not kept, only a digest of it, so that
// memory stays within a few bytes an entry whatever the names' length.
struct made_file {
    file_identity identity;
    bool by_empty_entry = false;  // an empty entry made it: data may replace it
};

struct identity_hash {
    std::size_t operator()(const file_identity& identity) const
    {
        return static_cast<std::size_t>(identity.device * 1099511628211u ^ identity.inode);
    }
};

struct identity_equal {
    bool operator()(const file_identity& a, const file_identity& b) const { return same_file(a, b); }
};

struct extract_run {
    const command_context* context = nullptr;
    package_source source;
    output_tree tree;
    std::unique_ptr<unsigned char[]> chunk{new unsigned char[write_chunk_size]};
    std::unique_ptr<byte_span[]> spans{new byte_span[spans_at_once]};
    // A file's blocks come in reads of this much, lengths and data together,
    // into memory on a page boundary, and go out from there in one vectored
    // write: the data is copied once on the way in and once on the way out.
    page_buffer blocks = make_page_buffer(blocks_at_once * BLOCK_STRIDE);
    std::vector<made_file> made;
    std::unordered_map<std::uint64_t, std::size_t> made_by_name;  // digest of the joined path -> made
    std::unordered_map<file_identity, std::size_t, identity_hash, identity_equal> made_by_identity;
    name_selection selection;
    // Refusals by what they say: after the first of a kind, the rest are
    // counted and summed up in one line at the end (unless --verbose).
    std::map<std::string, std::size_t> refusals;
    int status = exit_success;
    bool stopped = false;  // the package is damaged: nothing more can be read
    bool separator_noted = false;  // the note on leading separators was printed
    bool drive_noted = false;
};

std::uint64_t name_digest(const extract_path& path)
{
    return fnv1a(path.joined.data(), path.joined.size());
}

void note(extract_run& run, const entry_head& entry, const std::string& what)
{
    if (!run.context->quiet)
        std::fprintf(run.context->out, "%s: %s\n", printable(entry.name).c_str(), what.c_str());
}

void fail_entry(extract_run& run, const entry_head& entry, const std::string& what, int status)
{
    if (++run.refusals[what] <= refusals_shown || run.context->verbose)
        report_entry(*run.context, entry, what);
    if (run.status == exit_success || status == exit_io_failed)
        run.status = status;
}

void sum_up_refusals(extract_run& run)
{
    for (const auto& [what, count] : run.refusals)
        if (count > refusals_shown && !run.context->verbose)
            std::fprintf(run.context->err, "untrunker: %s: the same for %zu more entries: %s (--verbose lists them)\n",
                         printable(run.context->package_path).c_str(), count - refusals_shown, what.c_str());
}

void stop_on_damage(extract_run& run, const package_damage& damage)
{
    int status = report_damage(*run.context, damage);
    if (run.status != exit_io_failed)
        run.status = status;
    run.stopped = true;
}

// Passes over the rest of the entry's data, which is not written.
void pass_over_data(extract_run& run, entry_head& entry)
{
    package_damage damage;
    if (!skip_entry_blocks(run.source, entry, damage))
        stop_on_damage(run, damage);
}

// Once a package: names that begin at a root go below the folder, as tar does.
void note_removed_root(extract_run& run, const extract_path& path)
{
    std::string package = printable(run.context->package_path);
    if (run.context->quiet)
        return;
    if (path.drive_removed && !run.drive_noted) {
        std::fprintf(run.context->err, "untrunker: %s: leading drive letter removed from names\n", package.c_str());
        run.drive_noted = true;
    }
    if (path.separator_removed && !run.separator_noted) {
        std::fprintf(run.context->err, "untrunker: %s: leading / removed from names\n", package.c_str());
        run.separator_noted = true;
    }
}

// A write of the entry's file failed: reported, and the rest of its data
// passed over. False, for the copy to return.
bool failed_write(extract_run& run, entry_head& entry)
{
    fail_entry(run, entry, std::string("cannot be written: ") + system_reason(errno), exit_io_failed);
    pass_over_data(run, entry);
    return false;
}

// Copies the entry's blocks into the file; false when the copy stopped.
// From a file, a megabyte of blocks at a time is read into one buffer and
// written from it; from a stream, the blocks gather in the chunk first.
bool copy_blocks(extract_run& run, entry_head& entry, output_file& file)
{
    package_damage damage;
    if (!run.source.stream) {
        for (;;) {
            if (stop_requested())
                return false;
            std::size_t spans = 0;
            if (!read_entry_blocks_into(run.source, entry, run.blocks.get(), blocks_at_once * BLOCK_STRIDE,
                                        run.spans.get(), spans_at_once, spans, damage)) {
                stop_on_damage(run, damage);
                return false;
            }
            if (spans == 0)
                return true;
            if (!write_output_spans(file, run.spans.get(), spans)) {
                return failed_write(run, entry);
            }
        }
    }
    std::size_t filled = 0;
    for (;;) {
        if (stop_requested())
            return false;
        std::size_t length = 0;
        if (!read_entry_block(run.source, entry, run.chunk.get() + filled, length, damage)) {
            stop_on_damage(run, damage);
            return false;
        }
        filled += length;
        if (filled > 0 && (filled + BLOCK_LIMIT > write_chunk_size || length == 0)) {
            if (!write_output_file(file, run.chunk.get(), filled)) {
                return failed_write(run, entry);
            }
            filled = 0;
        }
        if (length == 0)
            return true;
    }
}

// Records a file made. Records are only added: a name's digest then points
// at its newest file, and every file made stays known by its identity, so a
// collision of digests can never make a file of this run look foreign.
void remember(extract_run& run, std::uint64_t digest, const output_file& file, bool empty_entry)
{
    run.made.push_back({file.identity, empty_entry});
    run.made_by_name[digest] = run.made.size() - 1;
    if (file.identity.known)
        run.made_by_identity[file.identity] = run.made.size() - 1;
}

// The file an earlier entry made under this name, opened to compare, or
// null. A digest that matches is only a hint: the file must still be the
// one made (a collision of two names, or a file swapped in, is no match).
std::FILE* earlier_file(extract_run& run, const extract_path& path, std::size_t& index)
{
    auto known = run.made_by_name.find(name_digest(path));
    if (known == run.made_by_name.end())
        return nullptr;
    index = known->second;
    return open_output_for_reading(run.tree, path, run.made[index].identity);
}

// What is at the name now, when it is a file this run made under another
// name (a case-insensitive file system takes both names for one).
bool made_under_another_name(extract_run& run, const output_file& file, std::size_t& index)
{
    auto known = run.made_by_identity.find(identity_at_final_name(file));
    if (known == run.made_by_identity.end())
        return false;
    index = known->second;
    return true;
}

// The entry lands on a file an earlier entry made: the first data is kept.
void share_file(extract_run& run, entry_head& entry, const extract_path& path, output_file& file, std::size_t index,
                std::FILE* earlier)
{
    std::uint64_t digest = name_digest(path);
    if (entry.data_size == 0) {
        abandon_output_file(file);
        note(run, entry, "no file: an earlier entry has this name");
        return;
    }
    if (run.made[index].by_empty_entry) {
        // Only an empty entry's own file is replaced; closed first, as
        // Windows renames over no file that is open.
        if (earlier != nullptr)
            std::fclose(earlier);
        errno = 0;
        if (finish_output_file(file, true) != output_result::done) {
            fail_entry(run, entry, std::string("cannot be written: ") + system_reason(errno), exit_io_failed);
            return;
        }
        remember(run, digest, file, false);
        note(run, entry, counted(entry.data_size, "byte", "bytes"));
        return;
    }
    if (earlier == nullptr)
        earlier = open_output_for_reading(run.tree, path, run.made[index].identity);
    bool same = earlier != nullptr && output_file_equals(file, earlier);
    if (earlier != nullptr)
        std::fclose(earlier);
    abandon_output_file(file);
    if (same)
        note(run, entry, "same as an earlier entry of this name, written once");
    else
        fail_entry(run, entry, "differs from an earlier entry of this name; the first is kept", exit_negative);
}

void write_entry(extract_run& run, entry_head& entry, const extract_path& path)
{
    output_file file;
    package_damage damage;
    errno = 0;
    output_result begun = begin_output_file(run.tree, path, file);
    if (begun == output_result::failed && errno == ENAMETOOLONG && entry.data_size == 0) {
        note(run, entry, "no file: the name is too long for the file system");
        return;
    }
    if (begun != output_result::done) {
        fail_entry(run, entry,
                   begun == output_result::link_in_the_way
                       ? "is not written: a folder on its way is a symbolic link or a file"
                       : std::string("cannot be written: ") + system_reason(errno),
                   begun == output_result::link_in_the_way ? exit_negative : exit_io_failed);
        pass_over_data(run, entry);
        return;
    }
    // --keep passes over what was there before the run; what the run made
    // itself falls under the rule for entries that share a file.
    std::size_t index = 0;
    if (run.context->keep && final_name_taken(file) && run.made_by_name.count(name_digest(path)) == 0 &&
        !made_under_another_name(run, file, index)) {
        abandon_output_file(file);
        pass_over_data(run, entry);
        return;
    }
    if (!copy_blocks(run, entry, file)) {
        abandon_output_file(file);
        return;
    }
    // A package shortened under its mapping gives zeros, not a fault: no
    // file is kept of bytes that were never there.
    if (!check_package_size(run.source, damage)) {
        abandon_output_file(file);
        stop_on_damage(run, damage);
        return;
    }
    if (std::FILE* earlier = earlier_file(run, path, index)) {
        share_file(run, entry, path, file, index, earlier);
        return;
    }
    bool replace = run.context->force;
    if (replace && made_under_another_name(run, file, index)) {
        share_file(run, entry, path, file, index, nullptr);
        return;
    }
    errno = 0;
    output_result finished = finish_output_file(file, replace);
    if (finished == output_result::exists) {
        if (made_under_another_name(run, file, index)) {
            share_file(run, entry, path, file, index, nullptr);
            return;
        }
        abandon_output_file(file);
        fail_entry(run, entry, "is not written: the file exists (--force replaces it)", exit_negative);
        return;
    }
    if (finished != output_result::done) {
        fail_entry(run, entry, std::string("cannot be written: ") + system_reason(errno), exit_io_failed);
        return;
    }
    remember(run, name_digest(path), file, entry.data_size == 0);
    note(run, entry, counted(entry.data_size, "byte", "bytes"));
}

void skip_entry(extract_run& run, entry_head& entry, const std::string& why)
{
    if (entry.data_size == 0)
        note(run, entry, "no file: " + why);
    else
        fail_entry(run, entry, "is not written: " + why, exit_negative);
    pass_over_data(run, entry);
}

void extract_entry(extract_run& run, entry_head& entry)
{
    extract_path path;
    if (const char* problem = check_extract_path(entry.name, native_path_rules, path, leading_root::strip)) {
        skip_entry(run, entry, std::string("the name ") + problem);
        return;
    }
    note_removed_root(run, path);
    write_entry(run, entry, path);
}

// A new folder is built in a staging folder beside it: a stop (Ctrl-C)
// waits for the entry at hand and removes it. Stagings left by runs killed
// outright are named, for the user to remove.
void start_staging(extract_run& run)
{
    defer_stop_signals();
    for (const std::string& left : stopped_stagings_of(run.context->folder))
        if (left != run.tree.root_path)
            std::fprintf(run.context->err,
                         "untrunker: %s: left by an extract that was killed before it finished; it holds what "
                         "that run wrote, and may be removed\n",
                         printable(left).c_str());
}

// A staging folder gets the folder's name once every entry that could be
// written is, also after damage ends the package (the whole files before it
// are kept, as in a folder that existed); after a failed write it is
// removed, and the folder is not made.
void finish_tree(extract_run& run)
{
    const std::string folder = printable(run.tree.final_path);
    if (run.tree.staging && run.status == exit_io_failed) {
        discard_output_tree(run.tree);
        std::fprintf(run.context->err, "untrunker: %s: not made, as a file could not be written\n", folder.c_str());
        return;
    }
    std::string staging = run.tree.root_path;
    if (!publish_output_tree(run.tree)) {
        std::fprintf(run.context->err, "untrunker: %s: cannot be given its name: %s; what was extracted is in %s\n",
                     folder.c_str(), errno == EEXIST || errno == ENOTEMPTY ? "something took the name meanwhile"
                                                                            : system_reason(errno).c_str(),
                     printable(staging).c_str());
        run.status = exit_io_failed;
    }
}

} // namespace

// True when the folder operand, which is no folder yet, names an entry of
// the package as a NAME would: the tar and unzip habit of naming the entry
// there. The source is left at the first entry again.
bool folder_names_an_entry(const command_context& context, package_source& source, const package_start& start)
{
    std::error_code error;
    if (context.folder_given || source.stream ||
        std::filesystem::exists(std::filesystem::symlink_status(context.folder, error)))
        return false;
    std::vector<named_entry> candidates;
    package_damage damage;  // damage, if any, is met and told by the extraction itself
    gather_candidates(source, start, {context.folder}, candidates, damage, data_passing::jumped);
    return choose_entries(context.folder, index_entries(std::move(candidates))).single != NO_ENTRY;
}

int extract_package(const command_context& context)
{
    extract_run run;
    run.context = &context;
    if (!open_package(context, run.source, READ_AHEAD_TEXTS))
        return exit_io_failed;
    // Read, not mapped: a read that comes short tells of a package that
    // shrank, where a mapping would give zeros.
    run.source.can_map = false;
    package_start start;
    package_damage damage;
    if (!read_package_start(run.source, start, damage)) {
        close_package_source(run.source);
        return report_damage(context, damage);
    }
    if (folder_names_an_entry(context, run.source, start)) {
        std::fprintf(context.err,
                     "untrunker: %s: %s is an entry of the package, not a folder; to extract it, give the "
                     "folder first: untrunker extract %s . %s (or -C FOLDER %s)\n",
                     printable(context.package_path).c_str(), printable(context.folder).c_str(),
                     printable(context.package_path).c_str(), printable(context.folder).c_str(),
                     printable(context.folder).c_str());
        close_package_source(run.source);
        return exit_usage;
    }
    if (!open_output_tree(context.folder, run.tree)) {
        std::fprintf(context.err, "untrunker: %s: the folder cannot be opened or made: %s\n",
                     printable(context.folder).c_str(), system_reason(errno).c_str());
        close_package_source(run.source);
        return exit_io_failed;
    }
    if (run.tree.staging)
        start_staging(run);
    run.selection = select_names(context.names);
    int status = exit_success;
    if (!learn_matches(context, run.source, start, run.selection, status)) {
        close_package_source(run.source);
        return status;
    }
    package_walk walk = walk_entries(run.source, start);
    walk_step step = walk_step::end;
    while (!run.stopped && !stop_requested() && (step = next_entry(walk)) == walk_step::entry) {
        if (selected(run.selection, walk.entry))
            extract_entry(run, walk.entry);
        else
            pass_over_data(run, walk.entry);
    }
    if (!run.stopped && step == walk_step::damaged)
        stop_on_damage(run, walk.damage);
    if (stop_requested()) {
        discard_output_tree(run.tree);
        end_as_stopped();
    }
    finish_tree(run);
    close_package_source(run.source);
    sum_up_refusals(run);
    if (!run.stopped && report_unselected(context, run.selection) != exit_success && run.status == exit_success)
        run.status = exit_negative;
    return run.status;
}
