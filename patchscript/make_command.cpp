// make: the patch script that turns ORIGINAL into MODIFIED, or, given two
// folders, every changed file of the first into its twin in the second.
// Each section is worked out into temporary files, so that all its VER
// lines come before its first CHA line; nothing is printed unless every
// section can be made.
#include "commands.h"

#include "exit_status.h"
#include "file_diff.h"
#include "patch_script_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the sections of one run share. Refusals are gathered rather than ending the run, so that
// one run reports them all; a single refusal or io_failed is enough to keep the script from being
// printed.
struct make_run {
    const command_context* context = nullptr;
    std::FILE* script = nullptr;  // the whole script, printed at the end
    std::vector<std::string> refusals;
    bool io_failed = false;
};

// Copies the whole of from to the current position of to, which is how sections line up one after
// another in the run's script. The rewind is needed because from has just been written and stands
// at its end.
bool append_file(std::FILE* from, std::FILE* to)
{
    std::rewind(from);
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, from)) > 0)
        if (std::fwrite(chunk, 1, got, to) != got)
            return false;
    // fread gives 0 both at the end and on an error; only ferror tells them apart.
    return !std::ferror(from);
}

std::string size_and_digest(const char* which, std::uint64_t size, const std::string& digest)
{
    return std::string(which) + ": " + std::to_string(size) + " bytes, SHA-256 " + digest;
}

// One FILE section for the pair, written to the run's script.
void make_section(make_run& run, const std::string& original, const std::string& modified, const std::string& name,
                  bool leave_out_unchanged)
{
    // A path that cannot stand in a FILE line is refused before either file is compared.
    if (const char* problem = file_path_problem(name)) {
        run.refusals.push_back(name + ": the path " + problem + " (--name gives another)");
        return;
    }
    // One comparison yields both kinds of line, so each kind gets its own file, and they are
    // joined below in the order VER, then CHA. tmpfile removes them when they are closed.
    std::FILE* verify_lines = std::tmpfile();
    std::FILE* change_lines = std::tmpfile();
    file_pair_diff diff;
    std::string error;
    if (verify_lines == nullptr || change_lines == nullptr) {
        error = std::string("a temporary file cannot be made: ") + std::strerror(errno);
    } else if (diff_files(original, modified, verify_lines, change_lines, diff, error)) {
        // A refusal is not an I/O error: diff_files returned true, but no script can be made for
        // this pair.
        if (!diff.refusal.empty()) {
            // With two files named, an equal pair still gets its comments and FILE line; in a
            // folder run it leaves no trace.
            run.refusals.push_back(name + ": " + diff.refusal);
        } else if (diff.changed || !leave_out_unchanged) {
            std::string head = comment_line("made by patchscript make") +
                               comment_line(size_and_digest("original", diff.original_size, diff.original_digest)) +
                               comment_line(size_and_digest("modified", diff.modified_size, diff.modified_digest)) +
                               file_line(name);
            if (std::fputs(head.c_str(), run.script) == EOF || !append_file(verify_lines, run.script) ||
                !append_file(change_lines, run.script))
                error = "a temporary file cannot be written";
        }
    }
    if (!error.empty()) {
        std::fprintf(run.context->err, "patchscript: %s\n", error.c_str());
        run.io_failed = true;
    }
    // Either may be null here, when only one of the two could be made.
    if (verify_lines != nullptr)
        std::fclose(verify_lines);
    if (change_lines != nullptr)
        std::fclose(change_lines);
}

// The regular files below folder, as sorted paths relative to it with "/".
std::vector<std::string> files_below(const fs::path& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator item(folder, error), end; !error && item != end; item.increment(error))
        if (item->is_regular_file(error))
            files.push_back(item->path().lexically_relative(folder).generic_string());
    // make_folder_sections looks names up by binary search, which needs this order; it also fixes
    // the order of the sections.
    std::sort(files.begin(), files.end());
    return files;
}

// Pairs files by relative path. With a and b in the original folder and b and c in the modified
// one, c is refused first, then a, and only b gets a section.
void make_folder_sections(make_run& run, const fs::path& original, const fs::path& modified)
{
    std::vector<std::string> originals = files_below(original);
    std::vector<std::string> modifieds = files_below(modified);
    for (const std::string& name : modifieds)
        if (!std::binary_search(originals.begin(), originals.end(), name))
            run.refusals.push_back(name + ": only in " + modified.string() + ", and patch cannot create a file");
    for (const std::string& name : originals) {
        if (!std::binary_search(modifieds.begin(), modifieds.end(), name)) {
            run.refusals.push_back(name + ": only in " + original.string() + ", and patch cannot remove a file");
            continue;
        }
        // The FILE line gets the relative name, not the joined path that is opened here.
        make_section(run, (original / name).string(), (modified / name).string(), name, true);
    }
}

} // namespace

int make_script(const command_context& context)
{
    make_run run;
    run.context = &context;
    run.script = std::tmpfile();
    if (run.script == nullptr) {
        std::fprintf(context.err, "patchscript: a temporary file cannot be made: %s\n", std::strerror(errno));
        return exit_io_failed;
    }
    std::error_code error;
    // True only when both are folders; one folder and one file go on to make_section like two
    // files.
    bool folders = fs::is_directory(context.first, error) && fs::is_directory(context.second, error);
    if (folders && !context.name.empty()) {
        std::fputs("patchscript: --name is for two files, not two folders\n", context.err);
        std::fclose(run.script);
        return exit_usage;
    }
    // For two files, ORIGINAL's path as typed becomes the FILE operand unless --name replaces it.
    if (folders)
        make_folder_sections(run, context.first, context.second);
    else
        make_section(run, context.first, context.second, context.name.empty() ? context.first : context.name, false);
    for (const std::string& refusal : run.refusals)
        std::fprintf(context.err, "patchscript: cannot make a script: %s\n", refusal.c_str());
    // An I/O failure outranks refusals when a run has both.
    int status = run.io_failed ? exit_io_failed : !run.refusals.empty() ? exit_refused : exit_success;
    // The only place where the script reaches out, so a run that failed before this leaves out
    // untouched.
    if (status == exit_success && !append_file(run.script, context.out))
        status = exit_io_failed;
    std::fclose(run.script);
    return status;
}
