// --from ARCHIVE: an archive's members as the files of --create and
// --update, read through libarchive (zip, 7z, tar in every compression,
// rar, cab, ISO). The archive is read twice, never unpacked to disk: once
// whole to list its members, each checked by the rules of --create and
// its data read to the end, so a damaged or encrypted archive is refused
// before anything is written; then member by member into the package. A
// build without libarchive (Windows) refuses --from by name.
#pragma once

#include "input_file.h"
#include "input_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Whether this build reads archives.
bool archives_are_read();

// The version of the libarchive that reads them ("3.6.2"), or null.
const char* archive_input_library_version();

struct archive_listing {
    input_listing listing;                   // names, refusals, failures; paths as the names
    std::vector<std::size_t> members;        // the member (counted over every header) of each name
    std::vector<std::uint64_t> sizes;        // and its size
    std::vector<std::string> repeated;       // names met more than once: the last member is stored
};

// Every member of the archive that is a file, in the archive's order, named
// by its path there (a leading "./" taken off; with --dos-names, "/" made
// "\"). Folders are passed over; links, devices, names that climb out, are
// absolute, begin with a drive letter or cannot be a script line, and
// members of 4 GiB or more are refused by name; where a name comes again,
// the last member of it is stored, as tar -x and unzip leave it.
archive_listing list_archive(const std::string& archive, const input_options& options);

// A line for each name the archive holds more than once.
inline void say_repeated_names(std::FILE* console, const archive_listing& listed)
{
    for (const std::string& name : listed.repeated)
        std::fprintf(console, "%s comes more than once in the archive: the last is stored, as tar -x leaves it.\n",
                     name.c_str());
}

// The members, read in the listing's order: each open() moves forward to
// its member (an earlier one starts the archive again).
class archive_members {
public:
    explicit archive_members(const std::string& archive);
    ~archive_members();
    archive_members(const archive_members&) = delete;
    archive_members& operator=(const archive_members&) = delete;

    // input reads the member's length bytes; false, input not opened,
    // where the archive cannot be read to it (failure() says why).
    bool open(std::size_t member, std::uint64_t length, input_file& input);
    const std::string& failure() const;

    struct state;

private:
    std::unique_ptr<state> state_;
};
