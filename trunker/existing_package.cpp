/*
 * Sorts what stands at a path by opening it for reading and comparing its first bytes with the
 * package signature, and changes nothing there.
 */
#include "existing_package.h"

#include "package_format.h"
#include "regular_file.h"

#include <cerrno>
#include <cstdio>

existing_file existing_file_at(const std::string& path)
{
    regular_file opened = open_regular_file(path, file_access::read, path_lookup::as_written);
    // A failed open is harmless only for ENOENT or something that is not a regular file; EACCES,
    // for one, gives unreadable.
    if (opened.stream == nullptr)
        return opened.error == ENOENT || opened.not_regular ? existing_file::none_or_package : existing_file::unreadable;
    unsigned char start[PACKAGE_SIGNATURE_SIZE];
    std::size_t got = std::fread(start, 1, sizeof start, opened.stream);
    bool read_failed = std::ferror(opened.stream) != 0;
    std::fclose(opened.stream);  // read only: nothing is lost when this fails
    if (read_failed)
        return existing_file::unreadable;
    if (opened.size == 0 || begins_with_signature(start, got))
        return existing_file::none_or_package;
    return existing_file::not_a_package;
}
