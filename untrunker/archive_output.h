// The archive convert writes, through libarchive where the build has it:
// zip, tar (POSIX pax), tar.gz, tar.xz or 7z, members added one at a time
// and their data in pieces. A build without libarchive (Windows) refuses
// by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Whether this build writes archives.
bool archives_are_written();

// The version of the libarchive that writes them ("3.6.2"), or null.
const char* archive_output_library_version();

// The format an OUTPUT's ending names ("zip", "tar", "tar.gz", "tar.xz",
// "7z"), or "" where it names none (archive_formats.cpp, also in a build
// that writes none).
std::string archive_format_of(const std::string& output);
bool is_archive_format(const std::string& format);
// "zip, tar, tar.gz, tar.xz or 7z", and their endings ".zip, ... or .7z".
std::string archive_formats_named();
std::string archive_endings_named();

class archive_output {
public:
    archive_output();
    ~archive_output();
    archive_output(const archive_output&) = delete;
    archive_output& operator=(const archive_output&) = delete;

    // Starts the archive of format on the open descriptor; false, with
    // why, where libarchive cannot.
    bool start(const std::string& format, int descriptor, std::string& why);
    // Why this format cannot hold a member of that path as extract names
    // it, or null: 7z holds names in Unicode, so a name that is not UTF-8
    // (code page 437, say) would come back as other bytes.
    const char* name_problem(const std::string& path) const;
    // A file member of size bytes at path ("/" between folders), modified
    // at mtime; text2 and text3 kept where the format has a place (tar: an
    // extended header of each).
    bool begin_member(const std::string& path, std::uint64_t size, std::int64_t mtime, const std::string& text2,
                      const std::string& text3, std::string& why);
    bool write(const unsigned char* bytes, std::size_t count, std::string& why);
    // Writes what the format keeps to the end; false, with why, where a
    // write failed.
    bool finish(std::string& why);

    struct state;

private:
    std::unique_ptr<state> state_;
};
