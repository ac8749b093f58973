// convert: the package as a zip, tar, tar.gz, tar.xz or 7z archive that
// holds exactly the files extract would write, by extract's rules: one file
// per path (the first data kept, the same data written once, data
// replacing an empty entry's file), "\" read as "/", roots and drive
// letters taken off, and names that make no file left out and reported
// (status 1). The archive is written beside OUTPUT and renamed in only
// once whole; the package's time is every member's.
#include "untrunker_commands.h"

#include "archive_output.h"
#include "extract_plan.h"
#include "named_digest.h"
#include "printable.h"
#include "regular_file.h"
#include "replace_file.h"
#include "verb_shell.h"
#include "open_failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

struct convert_run {
    const command_context* context = nullptr;
    package_source source;
    archive_output archive;
    std::unique_ptr<unsigned char[]> block{new unsigned char[BLOCK_LIMIT]};
    std::int64_t mtime = 0;
    std::string why;  // what libarchive said of a failed write
};

// The entry's data into the archive as the member at path, and where
// digested its SHA-256 (to tell a later entry of the path with the same
// data); false
// where the package breaks (damage) or the archive cannot be written (why).
bool write_member(convert_run& run, entry_head& entry, const std::string& path, bool digested,
                  std::string& digest, package_damage& damage, bool& write_failed)
{
    write_failed = false;
    if (!run.archive.begin_member(path, entry.data_size, run.mtime, entry.text2, entry.text3, run.why)) {
        write_failed = true;
        return false;
    }
    named_digest running;
    if (digested)
        start_named_digest(running, digest_kind::sha256);
    std::size_t length = 0;
    bool written = true;
    do {
        if (!read_entry_block(run.source, entry, run.block.get(), length, damage)) {
            written = false;
            break;
        }
        if (digested)
            add_to_named_digest(running, run.block.get(), length);
        if (length > 0 && !run.archive.write(run.block.get(), length, run.why)) {
            write_failed = true;
            written = false;
            break;
        }
    } while (length != 0);
    if (digested)
        digest = finish_named_digest(running);
    return written;
}

// The entry's index and name alone, kept to name it later.
entry_head named_head(const entry_head& entry)
{
    entry_head named;
    named.index = entry.index;
    named.name = entry.name;
    return named;
}

int failed_output(const command_context& context, const std::string& output, const std::string& why)
{
    std::fprintf(context.err, "untrunker: %s: cannot be written: %s\n", printable(output).c_str(),
                 printable(why).c_str());
    return exit_io_failed;
}

// The members, entry by entry; the status, or -1 where the archive could
// not be written (run.why says why) and -2 where the package broke.
int add_members(convert_run& run, package_damage& damage)
{
    const command_context& context = *run.context;
    package_start start;
    if (!read_package_start(run.source, start, damage))
        return -2;
    // A first walk over the heads alone: the paths that a later entry's
    // data shares, whose first data is digested to compare it with.
    std::unordered_set<std::size_t> shared;
    const std::uint64_t entries_start = run.source.position;
    {
        extract_plan looked_ahead;
        package_walk heads = walk_entries(run.source, start);
        walk_step looked = walk_step::end;
        while ((looked = next_entry(heads)) == walk_step::entry) {
            extract_decision decision = plan_extract_entry(
                looked_ahead, static_cast<std::uint32_t>(heads.entry.index), heads.entry.name, heads.entry.data_size);
            if (decision.step == extract_step::compare)
                shared.insert(decision.node);
        }
        if (looked == walk_step::damaged) {
            damage = heads.damage;
            return -2;
        }
    }
    run.source.position = entries_start;
    extract_plan plan;
    struct empty_file {
        extract_decision decision;
        entry_head entry;  // its index and name, to name it where it is left out
    };
    std::vector<empty_file> empty_files;
    int status = exit_success;
    package_walk walk = walk_entries(run.source, start);
    walk_step step = walk_step::end;
    while ((step = next_entry(walk)) == walk_step::entry) {
        entry_head& entry = walk.entry;
        extract_decision decision =
            plan_extract_entry(plan, static_cast<std::uint32_t>(entry.index), entry.name, entry.data_size);
        if (decision.step == extract_step::empty_file)
            empty_files.push_back({decision, named_head(entry)});
        if (decision.step == extract_step::empty_file || entry.data_size == 0)
            continue;
        if (decision.step == extract_step::left_out) {
            status = report_entry(context, entry, decision.why);
            continue;
        }
        std::string digest;
        if (decision.step == extract_step::compare) {
            if (!digest_entry(digest_kind::sha256, run.source, entry, run.block.get(), digest, damage))
                return -2;
            if (!same_as_kept_data(plan, decision, digest))
                status = report_entry(context, entry, LEFT_OUT_FOR_DIFFERING_DATA);
            continue;
        }
        if (const char* problem = run.archive.name_problem(decision.path)) {
            status = report_entry(context, entry, std::string("is left out: ") + problem);
            continue;
        }
        bool write_failed = false;
        if (!write_member(run, entry, decision.path, shared.count(decision.node) != 0, digest, damage, write_failed))
            return write_failed ? -1 : -2;
        note_file_data(plan, decision, digest);
    }
    if (step == walk_step::damaged) {
        damage = walk.damage;
        return -2;
    }
    // Empty files last, where no later entry's data took their path.
    for (const empty_file& file : empty_files) {
        if (!empty_file_stays(plan, file.decision))
            continue;
        const std::string& path = file.decision.path;
        if (const char* problem = run.archive.name_problem(path)) {
            status = report_entry(context, file.entry, std::string("is left out: ") + problem);
            continue;
        }
        if (!run.archive.begin_member(path, 0, run.mtime, "", "", run.why))
            return -1;
    }
    return status;
}

} // namespace

int convert_package(const command_context& context)
{
    const std::string& output = context.output;
    std::string format = context.format.empty() ? archive_format_of(output) : context.format;
    if (!archives_are_written()) {
        // Asked of a build that has no such verb: the command line's
        // status, as trunker --from in the same build gives 2.
        std::string why;
        archive_output().start("", -1, why);
        std::fprintf(context.err, "untrunker: %s\n", why.c_str());
        return exit_usage;
    }
    if (format.empty()) {
        std::fprintf(context.err, "untrunker: %s: its ending names no archive (%s): give --format\n",
                     printable(output).c_str(), archive_endings_named().c_str());
        return exit_usage;
    }
    convert_run run;
    run.context = &context;
    if (!open_package(context, run.source, READ_AHEAD_WHOLE))
        return exit_io_failed;
    struct stat package_status;
    if (run.source.file != nullptr && fstat(fileno(run.source.file), &package_status) == 0)
        run.mtime = static_cast<std::int64_t>(package_status.st_mtime);

    bool to_standard_output = output == "-";
    if (!to_standard_output && same_file(identity_of_target(output), identity_of_target(context.package_path))) {
        close_package_source(run.source);
        std::fprintf(context.err, "untrunker: %s: is the package itself: give another file to write\n",
                     printable(output).c_str());
        return exit_usage;
    }
    file_replacement replacement;
    int descriptor = 1;
    if (!to_standard_output) {
        errno = 0;
        replacement_start started = begin_replacement(output, replacement);
        if (started != replacement_start::started) {
            close_package_source(run.source);
            return failed_output(context, output,
                                 started == replacement_start::not_regular ? "it is not a regular file"
                                                                           : system_reason(errno));
        }
        descriptor = replacement.descriptor;
    }
    std::string why;
    int status = -1;
    package_damage damage;
    if (run.archive.start(format, descriptor, why)) {
        status = add_members(run, damage);
        why = run.why;
        if (status >= 0 && !run.archive.finish(why))
            status = -1;
    }
    close_package_source(run.source);
    if (status < 0) {
        if (!to_standard_output)
            abandon_replacement(replacement);
        return status == -2 ? report_damage(context, damage) : failed_output(context, output, why);
    }
    if (!to_standard_output) {
        // Closed, each failure of it caught, before the rename.
        int descriptor_closed = close(replacement.descriptor);
        replacement.descriptor = -1;
        if (descriptor_closed != 0) {
            int failure = errno;
            abandon_replacement(replacement);
            return failed_output(context, output, system_reason(failure));
        }
        if (!commit_replacement(replacement))
            return failed_output(context, output, system_reason(errno));
    }
    return status;
}
