// What every platform's replacement shares: when two stamps tell of one
// unchanged file, the guard a commit checks, and what a commit and an
// abandon leave. The system calls are in replace_file_system.h.
#include "replace_file.h"

#include "process_setup.h"
#include "replace_file_system.h"

#include <cerrno>

bool same_stamp(const file_stamp& a, const file_stamp& b)
{
    if (!a.exists || !b.exists)
        return a.exists == b.exists;
    // Identities count only when both are known; otherwise size and times decide alone.
    if (a.identity.known && b.identity.known && !same_file(a.identity, b.identity))
        return false;
    return a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

// Only stores the stamp; the comparison waits for the commit. Call it after begin_replacement,
// which resets the whole structure and would drop the guard.
void guard_replacement(file_replacement& replacement, const file_stamp& expected)
{
    replacement.guarded = true;
    replacement.expected = expected;
}

std::FILE* replacement_stream(file_replacement& replacement)
{
    std::FILE* stream = stream_on_descriptor(replacement.descriptor);
    // The stream owns the descriptor now, and -1 keeps abandon_replacement from closing it a
    // second time.
    if (stream != nullptr)
        replacement.descriptor = -1;
    return stream;
}

bool commit_replacement(file_replacement& replacement)
{
    int held = -1;
    // The check may leave a descriptor in held even when it answers false, so both outcomes
    // release it.
    if (replacement.guarded && !unchanged_under_lock(replacement, held)) {
        release_replaced_lock(held);
        abandon_replacement(replacement);
        replacement.changed_meanwhile = true;
        // With errno 0 and changed_meanwhile set, a refusal is told apart from a failed system
        // call.
        errno = 0;
        return false;
    }
    bool renamed = rename_over(replacement.temporary_path, replacement.final_path);
    // Saved at once, as the release and the removal may overwrite errno. The lock goes only after
    // the rename, so a guarded commit that waited for it sees the new file at the path.
    int error = errno;
    release_replaced_lock(held);
    if (!renamed) {
        abandon_replacement(replacement);
        errno = error;
        return false;
    }
    forget_removal_on_signal();
    replacement.temporary_path.clear();
    return true;
}

bool lock_unchanged_file(const std::string& path, const file_stamp& expected, int& held)
{
    // Carries just the path and the stamp to the check. After a false answer held may still be
    // open, so it needs release_file_lock either way.
    file_replacement replacement;
    replacement.final_path = path;
    replacement.expected = expected;
    return unchanged_under_lock(replacement, held);
}

void release_file_lock(int held)
{
    release_replaced_lock(held);
}

// A second call does nothing, since the descriptor is then -1 and the path empty. The close comes
// before the removal because Windows may refuse to remove an open file.
void abandon_replacement(file_replacement& replacement)
{
    if (replacement.descriptor >= 0)
        close_descriptor(replacement.descriptor);
    replacement.descriptor = -1;
    if (replacement.temporary_path.empty())
        return;
    remove_file_named(replacement.temporary_path);
    forget_removal_on_signal();
    replacement.temporary_path.clear();
}
