#include "program_place.h"

#include <climits>
#include <string>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

std::string program_folder()
{
    std::string path;
#ifdef __APPLE__
    char given[PATH_MAX];
    std::uint32_t size = sizeof given;
    if (_NSGetExecutablePath(given, &size) != 0)
        return "";
    char resolved[PATH_MAX];
    if (realpath(given, resolved) == nullptr)
        return "";
    path = resolved;
#else
    char resolved[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (length <= 0)
        return "";
    path.assign(resolved, static_cast<std::size_t>(length));
#endif
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}
