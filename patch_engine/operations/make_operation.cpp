// make: the patch script that turns ORIGINAL into MODIFIED, or, given two
// folders, every changed file of the first into its twin in the second.
// Each section is worked out into temporary files, so that all its VER
// lines come before its first CHA line; nothing is printed unless every
// section can be made.
#include "operation_support.h"

#include "verb_shell.h"
#include "file_diff.h"
#include "folder_listing.h"
#include "patch_script_writer.h"
#include "printable.h"
#include "scratch_file.h"
#include "section_header.h"
#include "open_failure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct make_run {
    const operation_context* context = nullptr;
    std::FILE* script = nullptr;  // the whole script, printed at the end
    std::vector<std::string> refusals;
    bool io_failed = false;
};

bool append_file(std::FILE* from, std::FILE* to)
{
    std::rewind(from);
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, from)) > 0)
        if (std::fwrite(chunk, 1, got, to) != got)
            return false;
    return !std::ferror(from);
}

void report_error(make_run& run, const std::string& error)
{
    std::fprintf(run.context->err, "patchscript: %s\n", printable(error).c_str());
    run.io_failed = true;
}

void refuse(make_run& run, const std::string& name, const std::string& why)
{
    run.refusals.push_back(name + ": " + why);
}

// Why name cannot stand on the FILE line, and what to do, or "".
std::string name_refusal(const std::string& name, bool in_folders)
{
    const char* problem = file_path_problem(name);
    if (problem == nullptr)
        return "";
    if (in_folders)
        return std::string("the path ") + problem + "; rename the file in both folders, or make its script on "
                                                    "its own with make --name PATH ORIGINAL MODIFIED";
    return std::string("the path ") + problem + " (--name gives another)";
}

// The modified file of a pair, where it is open already (import's result).
struct open_modified {
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
};

// One FILE section for the pair, written to the run's script. In folders,
// an unchanged file is left out and its name is never checked.
void make_section(make_run& run, const std::string& original, const std::string& modified, const std::string& name,
                  bool in_folders, const open_modified& opened = {})
{
    std::string refusal = name_refusal(name, in_folders);
    if (!in_folders && !refusal.empty()) {
        refuse(run, name, refusal);
        return;
    }
    std::FILE* verify_lines = open_scratch_file();
    std::FILE* change_lines = open_scratch_file();
    file_pair_diff diff;
    std::string error;
    if (verify_lines == nullptr || change_lines == nullptr) {
        error = std::string("a temporary file cannot be made: ") + system_reason(errno);
    } else if (opened.file != nullptr
                   ? diff_file_with_stream(original, opened.file, opened.size, modified, verify_lines, change_lines,
                                           diff, error)
                   : diff_files(original, modified, verify_lines, change_lines, diff, error)) {
        if (!diff.refusal.empty()) {
            refuse(run, name, diff.refusal);
        } else if (diff.changed && !refusal.empty()) {
            refuse(run, name, refusal);
        } else if (diff.changed || !in_folders) {
            std::string head = section_header(diff.original_size, diff.original_digest, diff.modified_size,
                                              diff.modified_digest) +
                               file_line(name);
            if (std::fputs(head.c_str(), run.script) == EOF || !append_file(verify_lines, run.script) ||
                !append_file(change_lines, run.script))
                error = "a temporary file cannot be written";
        }
    }
    if (!error.empty())
        report_error(run, error);
    if (verify_lines != nullptr)
        std::fclose(verify_lines);
    if (change_lines != nullptr)
        std::fclose(change_lines);
}

// Two entries of one path, one in each folder.
void make_pair(make_run& run, const fs::path& original, const fs::path& modified, const listed_entry& a,
               const listed_entry& b)
{
    if (a.kind == entry_kind::file && b.kind == entry_kind::file) {
        make_section(run, (original / a.path).string(), (modified / b.path).string(), a.path, true);
    } else if (a.kind == entry_kind::link && b.kind == entry_kind::link) {
        // A link names another file, which is compared under its own name.
        if (a.link_target != b.link_target)
            refuse(run, a.path, "is a symbolic link to " + a.link_target + " in one folder and to " +
                                    b.link_target + " in the other, and patch cannot change a link");
    } else if (a.kind == entry_kind::link || b.kind == entry_kind::link) {
        refuse(run, a.path, "is a symbolic link in one folder and a file in the other, and patch cannot change a link");
    } else {
        refuse(run, a.path, "is not a regular file, and patch patches only those");
    }
}

void make_folder_sections(make_run& run, const fs::path& original, const fs::path& modified)
{
    std::vector<listed_entry> originals;
    std::vector<listed_entry> modifieds;
    std::string error;
    if (!list_folder(original, originals, error) || !list_folder(modified, modifieds, error)) {
        report_error(run, error);
        return;
    }
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < originals.size() || b < modifieds.size()) {
        bool take_a = b == modifieds.size() || (a < originals.size() && originals[a].path < modifieds[b].path);
        bool take_b = a == originals.size() || (b < modifieds.size() && modifieds[b].path < originals[a].path);
        if (take_a) {
            refuse(run, originals[a++].path, "only in " + original.string() + ", and patch cannot remove a file; make --kit carries it");
        } else if (take_b) {
            refuse(run, modifieds[b++].path, "only in " + modified.string() + ", and patch cannot create a file; make --kit carries it");
        } else {
            make_pair(run, original, modified, originals[a++], modifieds[b++]);
        }
    }
}

// Prints the run's script when nothing was refused or failed; the status.
int finish_make(make_run& run)
{
    const operation_context& context = *run.context;
    for (const std::string& refusal : run.refusals)
        std::fprintf(context.err, "patchscript: cannot make a script: %s\n", printable(refusal).c_str());
    int status = run.io_failed ? exit_io_failed : !run.refusals.empty() ? exit_negative : exit_success;
    if (status == exit_success && !append_file(run.script, context.out))
        status = exit_io_failed;
    std::fclose(run.script);
    return status;
}

bool start_make(make_run& run, const operation_context& context)
{
    run.context = &context;
    run.script = open_scratch_file();
    if (run.script == nullptr)
        std::fprintf(context.err, "patchscript: a temporary file cannot be made: %s\n", system_reason(errno).c_str());
    return run.script != nullptr;
}

} // namespace

int make_script_with_result(const operation_context& context, std::FILE* result, std::uint64_t result_size,
                            const std::string& result_label)
{
    make_run run;
    if (!start_make(run, context))
        return exit_io_failed;
    make_section(run, context.original, result_label, context.name.empty() ? context.original : context.name, false,
                 {result, result_size});
    return finish_make(run);
}

int make_script(const operation_context& context)
{
    make_run run;
    if (!start_make(run, context))
        return exit_io_failed;
    std::error_code error;
    bool folders = fs::is_directory(context.original, error) && fs::is_directory(context.modified, error);
    if (folders && !context.name.empty()) {
        std::fputs("patchscript: --name is for two files, not two folders\n", context.err);
        std::fclose(run.script);
        return exit_usage;
    }
    if (folders)
        make_folder_sections(run, context.original, context.modified);
    else
        make_section(run, context.original, context.modified, context.name.empty() ? context.original : context.name, false);
    return finish_make(run);
}
