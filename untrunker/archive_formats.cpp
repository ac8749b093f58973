// The archive formats convert writes and the endings that name them: one
// table for the choice of a format, the words of the command line and the
// messages.
#include "archive_output.h"

#include "ascii_case.h"

namespace {

struct format_ending {
    const char* ending;
    const char* format;
};

// Longer endings first: ".tar.gz" is not ".gz" of a ".tar".
const format_ending endings[] = {
    {".tar.gz", "tar.gz"}, {".tgz", "tar.gz"}, {".tar.xz", "tar.xz"}, {".txz", "tar.xz"},
    {".tar", "tar"},       {".zip", "zip"},    {".7z", "7z"},
};

const char* const formats[] = {"zip", "tar", "tar.gz", "tar.xz", "7z"};

bool ends_with(const std::string& text, const std::string& ending)
{
    if (text.size() < ending.size())
        return false;
    for (std::size_t k = 0; k < ending.size(); ++k) {
        if (ascii_lower(text[text.size() - ending.size() + k]) != ending[k])
            return false;
    }
    return true;
}

std::string listed(const char* prefix)
{
    std::string list;
    constexpr std::size_t count = sizeof formats / sizeof formats[0];
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0)
            list += k + 1 == count ? " or " : ", ";
        list += prefix;
        list += formats[k];
    }
    return list;
}

} // namespace

std::string archive_format_of(const std::string& output)
{
    for (const format_ending& known : endings)
        if (ends_with(output, known.ending))
            return known.format;
    return "";
}

bool is_archive_format(const std::string& format)
{
    for (const char* known : formats)
        if (format == known)
            return true;
    return false;
}

std::string archive_formats_named()
{
    return listed("");
}

std::string archive_endings_named()
{
    return listed(".");
}
