// A build without libarchive (the Windows one: the registries have none
// for mingw-w64): --from is refused by name.
#include "archive_input.h"

struct archive_members::state {
    std::string failure;
};

bool archives_are_read()
{
    return false;
}

const char* archive_input_library_version()
{
    return nullptr;
}

archive_listing list_archive(const std::string&, const input_options&)
{
    archive_listing result;
    result.listing.failures.push_back(
        "archives: --from reads them through libarchive, which this build lacks (on Debian, build with libarchive-dev installed)");
    return result;
}

archive_members::archive_members(const std::string&) : state_(new state) {}

archive_members::~archive_members() = default;

bool archive_members::open(std::size_t, std::uint64_t, input_file&)
{
    state_->failure = "no archive is read by this build";
    return false;
}

const std::string& archive_members::failure() const
{
    return state_->failure;
}
