// The identity of a file that stat, fstat or fstatat described. POSIX only.
#pragma once

#include "regular_file.h"

#include <sys/stat.h>

inline file_identity identity_from_status(const struct stat& status)
{
    file_identity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.known = true;
    return identity;
}
