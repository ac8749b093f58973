// What every platform's replacement shares: when two stamps tell of one
// unchanged file, and the guard a commit checks.
#include "replace_file.h"

bool same_stamp(const file_stamp& a, const file_stamp& b)
{
    if (!a.exists || !b.exists)
        return a.exists == b.exists;
    if (a.identity.known && b.identity.known && !same_file(a.identity, b.identity))
        return false;
    return a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

void guard_replacement(file_replacement& replacement, const file_stamp& expected)
{
    replacement.guarded = true;
    replacement.expected = expected;
}
