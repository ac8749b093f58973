#include "patch_operations.h"

#include "verb_shell.h"
#include "open_failure.h"
#include "regular_file.h"
#include "printable.h"
#include "script_check.h"

#include <cerrno>
#include <cstring>

int report_walk(const operation_context& context, const walk_result& walked, int targets_status)
{
    if (walked.how == script_walk::read_to_end)
        return targets_status;
    // Named as the command line named it, not as -C made it.
    std::string error = walked.error;
    if (!context.labels.empty() && error.compare(0, context.first.size(), context.first) == 0)
        error = context.labels.front() + error.substr(context.first.size());
    std::fprintf(context.err, "patchscript: %s\n", printable(error).c_str());
    return walked.how == script_walk::cannot_be_read ? exit_io_failed : exit_negative;
}

bool read_whole_file(const std::string& path, std::string& bytes, std::string& error)
{
    regular_file opened = open_regular_file(path, file_access::read, path_lookup::as_written);
    if (opened.stream == nullptr) {
        error = path + ": cannot be read: " + open_failure_text(path, opened.not_regular ? EINVAL : opened.error, "a file");
        return false;
    }
    // Cleared only once the file is open; a later read error leaves the part read so far in bytes.
    bytes.clear();
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, opened.stream)) > 0)
        bytes.append(chunk, got);
    bool failed = std::ferror(opened.stream) != 0;
    // Saved before fclose, which may change errno.
    int failure = errno;
    std::fclose(opened.stream);  // read only: nothing is lost when this fails
    if (failed)
        error = path + ": cannot be read: " + std::strerror(failure);
    return !failed;
}
