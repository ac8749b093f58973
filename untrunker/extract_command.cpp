// extract: each entry's data to a file below the folder, named by its stored
// name. Names that could leave the folder are refused, links are never
// followed, nothing is replaced unless asked, and no file appears under its
// own name before it is whole.
#include "commands.h"

#include "exit_status.h"
#include "extract_path.h"
#include "output_tree.h"
#include "printable.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// Blocks gather here, so that a file is written in large pieces.
constexpr std::size_t write_chunk_size = 32 * BLOCK_LIMIT;

struct extract_run {
    const command_context* context = nullptr;
    package_source source;
    output_tree tree;
    std::unique_ptr<unsigned char[]> chunk{new unsigned char[write_chunk_size]};
    std::unique_ptr<unsigned char[]> earlier{new unsigned char[BLOCK_LIMIT]};
    // Names written in this run: true where an empty entry wrote the file.
    std::unordered_map<std::string, bool> written;
    int status = exit_success;
    bool stopped = false;  // the package is damaged: nothing more can be read
    bool separator_noted = false;  // the note on leading separators was printed
    bool drive_noted = false;
};

// Once a package: names that begin at a root go below the folder, as tar does.
void note_removed_root(extract_run& run, const extract_path& path)
{
    const char* package = run.context->package_path.c_str();
    if (path.drive_removed && !run.drive_noted) {
        std::fprintf(run.context->err, "untrunker: %s: leading drive letter removed from names\n",
                     printable(package).c_str());
        run.drive_noted = true;
    }
    if (path.separator_removed && !run.separator_noted) {
        std::fprintf(run.context->err, "untrunker: %s: leading / removed from names\n", printable(package).c_str());
        run.separator_noted = true;
    }
}

void note(extract_run& run, const entry_head& entry, const std::string& what)
{
    std::fprintf(run.context->out, "%s: %s\n", printable(entry.name).c_str(), what.c_str());
}

void fail_entry(extract_run& run, const entry_head& entry, const std::string& what, int status)
{
    report_entry(*run.context, entry, what);
    if (run.status == exit_success || status == exit_io_failed)
        run.status = status;
}

void stop_on_damage(extract_run& run, const package_damage& damage)
{
    int status = report_damage(*run.context, damage);
    if (run.status != exit_io_failed)
        run.status = status;
    run.stopped = true;
}

// Copies the entry's blocks into the file; false when the copy stopped.
bool copy_blocks(extract_run& run, entry_head& entry, output_file& file)
{
    package_damage damage;
    std::size_t filled = 0;
    std::size_t length = 0;
    do {
        if (!read_entry_block(run.source, entry, run.chunk.get() + filled, length, damage)) {
            stop_on_damage(run, damage);
            return false;
        }
        filled += length;
        if (filled > 0 && (filled + BLOCK_LIMIT > write_chunk_size || length == 0)) {
            if (!write_output_file(file, run.chunk.get(), filled)) {
                fail_entry(run, entry, std::string("cannot be written: ") + std::strerror(errno), exit_io_failed);
                if (!skip_entry_blocks(run.source, entry, damage))
                    stop_on_damage(run, damage);
                return false;
            }
            filled = 0;
        }
    } while (length != 0);
    return true;
}

void write_entry(extract_run& run, entry_head& entry, const extract_path& path, bool replace)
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
                       : std::string("cannot be written: ") + std::strerror(errno),
                   begun == output_result::link_in_the_way ? exit_damaged : exit_io_failed);
        if (!skip_entry_blocks(run.source, entry, damage))
            stop_on_damage(run, damage);
        return;
    }
    if (!copy_blocks(run, entry, file)) {
        abandon_output_file(file);
        return;
    }
    errno = 0;
    output_result finished = finish_output_file(file, replace);
    if (finished == output_result::exists) {
        fail_entry(run, entry, "is not written: the file exists (--force replaces it)", exit_damaged);
        return;
    }
    if (finished != output_result::done) {
        fail_entry(run, entry, std::string("cannot be written: ") + std::strerror(errno), exit_io_failed);
        return;
    }
    run.written[path.joined] = entry.data_size == 0;
    note(run, entry, std::to_string(entry.data_size) + " bytes");
}

// Compares the entry's data with the file an earlier entry of the name wrote.
void compare_with_earlier(extract_run& run, entry_head& entry, const extract_path& path)
{
    package_damage damage;
    std::FILE* earlier = open_output_for_reading(run.tree, path);
    bool same = earlier != nullptr;
    std::size_t length = 0;
    do {
        if (!read_entry_block(run.source, entry, run.chunk.get(), length, damage)) {
            stop_on_damage(run, damage);
            break;
        }
        same = same && std::fread(run.earlier.get(), 1, length, earlier) == length &&
               std::memcmp(run.earlier.get(), run.chunk.get(), length) == 0;
    } while (length != 0);
    same = same && std::fgetc(earlier) == EOF;
    if (earlier != nullptr)
        std::fclose(earlier);
    if (run.stopped)
        return;
    if (same)
        note(run, entry, "same as an earlier entry of this name, written once");
    else
        fail_entry(run, entry, "differs from an earlier entry of this name; the first is kept", exit_damaged);
}

void skip_entry(extract_run& run, entry_head& entry, const std::string& why)
{
    package_damage damage;
    if (entry.data_size == 0)
        note(run, entry, "no file: " + why);
    else
        fail_entry(run, entry, "is not written: " + why, exit_damaged);
    if (!skip_entry_blocks(run.source, entry, damage))
        stop_on_damage(run, damage);
}

void extract_entry(extract_run& run, entry_head& entry)
{
    extract_path path;
    if (const char* problem = check_extract_path(entry.name, native_path_rules, path, leading_root::strip)) {
        skip_entry(run, entry, std::string("the name ") + problem);
        return;
    }
    note_removed_root(run, path);
    auto earlier = run.written.find(path.joined);
    if (earlier == run.written.end()) {
        write_entry(run, entry, path, run.context->force);
    } else if (entry.data_size == 0) {
        skip_entry(run, entry, "an earlier entry has this name");
    } else if (earlier->second) {
        write_entry(run, entry, path, true);  // only an empty entry's own file is replaced
    } else {
        compare_with_earlier(run, entry, path);
    }
}

} // namespace

int extract_package(const command_context& context)
{
    extract_run run;
    run.context = &context;
    if (!open_package(context, run.source, READ_AHEAD_TEXTS))
        return exit_io_failed;
    package_start start;
    package_damage damage;
    if (!read_package_start(run.source, start, damage)) {
        close_package_source(run.source);
        return report_damage(context, damage);
    }
    if (!open_output_tree(context.folder, run.tree)) {
        std::fprintf(context.err, "untrunker: %s: the folder cannot be opened or made: %s\n",
                     printable(context.folder).c_str(), std::strerror(errno));
        close_package_source(run.source);
        return exit_io_failed;
    }
    entry_head entry;
    for (std::size_t k = 0; !run.stopped && k < start.header.entry_count; ++k) {
        if (read_entry_head(run.source, start, k, entry, damage))
            extract_entry(run, entry);
        else
            stop_on_damage(run, damage);
    }
    if (!run.stopped && !check_package_end(run.source, damage))
        stop_on_damage(run, damage);
    close_output_tree(run.tree);
    close_package_source(run.source);
    return run.status;
}
