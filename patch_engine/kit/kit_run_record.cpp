#include "kit_run_record.h"

#include "ascii_case.h"
#include "fix_kit.h"
#include "kit_paths.h"
#include "open_failure.h"
#include "whole_file.h"
#include "printable.h"
#include "verb_shell.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* RECORD_FIRST_LINE = "TRN kit run 1";

// The paths of a list: one a line after its first, each line ended by its
// line feed (a run killed while it added a line left it without one, before
// it made the file).
std::set<std::string> listed_in(const std::string& text)
{
    std::set<std::string> paths;
    std::string first = std::string(RECORD_FIRST_LINE) + "\n";
    if (text.compare(0, first.size(), first) != 0)
        return paths;
    for (std::size_t at = first.size(), end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string path;
        if (decode_kit_word(text.substr(at, end - at), path) && !path.empty())
            paths.insert(path);
    }
    return paths;
}

// The paths the list names, read without taking the folder (a regular
// file only: a FIFO in its place is never waited on); none where there is
// no list.
std::set<std::string> read_stopped_list()
{
    std::string text;
    std::string error;
    return read_whole_file(KIT_RUN_RECORD, text, error) ? listed_in(text) : std::set<std::string>();
}

// The line that refuses a run whose work file path a file of the folder
// already holds.
std::string work_file_in_the_way(const std::string& path)
{
    return printable(path) + ": a file of the folder has the name this run would write its work under; "
           "move it away and run again";
}

} // namespace

std::set<std::string> stopped_run_work_files()
{
    return folded_paths_of(read_stopped_list());
}

bool listed_work_file(const std::set<std::string>& listed, const std::string& path)
{
    return listed.count(dos_folded(path)) != 0 && something_at(path);
}

std::set<std::string> folded_paths_of(const std::set<std::string>& paths)
{
    std::set<std::string> folded;
    for (const std::string& path : paths)
        folded.insert(dos_folded(path));
    return folded;
}

bool begin_folder_run(folder_run& run, std::string& error, int& status)
{
    errno = 0;
    switch (take_run_lock(KIT_RUN_RECORD, run.lock)) {
    case run_lock_result::busy:
        error = "another run is changing this folder (it holds " + std::string(KIT_RUN_RECORD) +
                "); try again once it has ended";
        status = exit_usage;
        return false;
    case run_lock_result::failed:
        if (errno == EACCES || errno == EROFS || errno == EPERM) {
            // A folder this run cannot write: it changes nothing there (a
            // check, a kit already applied), and any write it tries fails.
            run.unwritable = errno;
            run.stopped = read_stopped_list();
            return true;
        }
        // O_NOFOLLOW says ELOOP of a link, which a run never takes its lock through.
        error = std::string(KIT_RUN_RECORD) + ": the folder cannot be taken for this run: " +
                (errno == ELOOP ? std::string("it is a symbolic link, and no lock is taken through one")
                                : open_failure_text(KIT_RUN_RECORD, errno, "a lock file"));
        status = exit_io_failed;
        return false;
    case run_lock_result::held:
        break;
    }
    std::string text;
    if (!read_run_lock(run.lock, text)) {
        error = std::string(KIT_RUN_RECORD) + ": cannot be read: " + system_reason(errno);
        status = exit_io_failed;
        leave_run_lock(run.lock);
        return false;
    }
    run.stopped = listed_in(text);
    run.lock_empty = text.empty();
    run.line_cut = !text.empty() && text.back() != '\n';
    if (!run.lock_empty && text.compare(0, std::strlen(RECORD_FIRST_LINE), RECORD_FIRST_LINE) != 0) {
        error = std::string(KIT_RUN_RECORD) + ": is not a list this version reads; remove it once no run is going";
        status = exit_io_failed;
        leave_run_lock(run.lock);
        return false;
    }
    return true;
}

bool note_work_files(folder_run& run, const std::vector<std::string>& paths, std::string& error)
{
    if (run.lock.handle == -1) {
        error = std::string(KIT_RUN_RECORD) + ": the folder cannot be written: " +
                std::strerror(run.unwritable != 0 ? run.unwritable : EBADF);
        return false;
    }
    // A path this run has not listed yet is not its own where a file is
    // there already: that file is the folder's, not to be written over or
    // removed by this run.
    std::string lines;
    for (const std::string& path : paths) {
        if (run.noted.count(path) != 0)
            continue;
        if (something_at(path)) {
            error = work_file_in_the_way(path);
            return false;
        }
        lines += encode_kit_word(path) + "\n";
    }
    if (lines.empty())
        return true;
    if (run.lock_empty)
        lines = std::string(RECORD_FIRST_LINE) + "\n" + lines;
    else if (run.line_cut)
        lines = "\n" + lines;  // the cut line stays a line of its own, which names nothing
    errno = 0;
    if (!append_run_lock(run.lock, lines)) {
        error = std::string(KIT_RUN_RECORD) + ": cannot be written: " + system_reason(errno);
        return false;
    }
    run.noted.insert(paths.begin(), paths.end());
    run.lock_empty = false;
    run.line_cut = false;
    return true;
}

void forget_stopped_run(folder_run& run)
{
    run.stopped.clear();
}

void end_folder_run(folder_run& run)
{
    if (run.lock.handle == -1)
        return;
    bool any_left = false;
    for (const std::set<std::string>* paths : {&run.stopped, &run.noted})
        for (const std::string& path : *paths)
            any_left = any_left || something_at(path);
    if (any_left) {
        leave_run_lock(run.lock);  // with its list, for the next run to clear
        return;
    }
    end_run_lock(run.lock);
}
