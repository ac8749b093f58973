#include "whole_file.h"

#include "open_failure.h"
#include "regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool read_whole_file(const std::string& path, std::string& bytes, std::string& error)
{
    regular_file opened = open_regular_file(path, file_access::read, path_lookup::as_written);
    if (opened.stream == nullptr) {
        error = path + ": cannot be read: " + open_failure_text(path, opened.not_regular ? EINVAL : opened.error, "a file");
        return false;
    }
    bytes.clear();
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, opened.stream)) > 0)
        bytes.append(chunk, got);
    bool failed = std::ferror(opened.stream) != 0;
    int failure = errno;
    std::fclose(opened.stream);  // read only: nothing is lost when this fails
    if (failed)
        error = path + ": cannot be read: " + system_reason(failure);
    return !failed;
}
