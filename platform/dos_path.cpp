/*
 * Tries the path as written, and searches for another spelling only when that open found nothing.
 */
#include "dos_path.h"

#include <cerrno>

std::FILE* fopen_dos_path(const std::string& path, const char* mode)
{
    std::FILE* stream = std::fopen(path.c_str(), mode);
    if (stream != nullptr || !nothing_found(errno))
        return stream;
    std::string found = find_dos_path(path);
    if (found.empty() || found == path) {
        // The search makes system calls of its own, so errno is set afresh here.
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(found.c_str(), mode);
}
