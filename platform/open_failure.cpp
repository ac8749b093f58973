#include "open_failure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

std::string open_failure_text(const std::string& path, int error, const char* what)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return std::string("it is a folder, not ") + what;
    if (error == EINVAL)
        return NOT_A_REGULAR_FILE;
    return system_reason(error);
}

std::string system_reason(int error)
{
    return error != 0 ? std::strerror(error) : NO_REASON_GIVEN;
}
