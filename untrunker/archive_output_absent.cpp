// A build without libarchive (the Windows one: the registries have none
// for mingw-w64): convert is refused by name.
#include "archive_output.h"

// Empty, but it must be a complete type here: the constructor and destructor below need to be able
// to delete it through unique_ptr.
struct archive_output::state {};

bool archives_are_written()
{
    return false;
}

const char* archive_output_library_version()
{
    return nullptr;
}

// state_ stays null, which is harmless as no method in this build reads it.
archive_output::archive_output() = default;

archive_output::~archive_output() = default;

bool archive_output::start(const std::string&, int, std::string& why)
{
    why = "convert writes archives through libarchive, which this build lacks (on Debian, build with libarchive-dev installed)";
    return false;
}

const char* archive_output::name_problem(const std::string&) const
{
    // Null means no objection to the name, not that it can be stored; start is what refuses.
    return nullptr;
}

bool archive_output::begin_member(const std::string&, std::uint64_t, std::int64_t, const std::string&,
                                  const std::string&, std::string& why)
{
    why = "no archive is written by this build";
    return false;
}

bool archive_output::write(const unsigned char*, std::size_t, std::string& why)
{
    why = "no archive is written by this build";
    return false;
}

bool archive_output::finish(std::string& why)
{
    why = "no archive is written by this build";
    return false;
}
