/*
 * Builds the comment lines with sizes and digests, and reads the original's size back out of one;
 * both directions share original_size_prefix, so a change to it reaches writer and reader alike.
 */
#include "section_header.h"

#include "patch_script_writer.h"

#include <cstring>

namespace {

const char original_size_prefix[] = "; original: ";

std::string size_and_digest(const char* prefix, std::uint64_t size, const std::string& digest)
{
    return std::string(prefix) + std::to_string(size) + " bytes, SHA-256 " + digest + "\n";
}

} // namespace

std::string section_header(std::uint64_t original_size, const std::string& original_digest,
                           std::uint64_t modified_size, const std::string& modified_digest)
{
    return comment_line("made by patchscript make") + size_and_digest(original_size_prefix, original_size, original_digest) +
           size_and_digest("; modified: ", modified_size, modified_digest);
}

bool read_original_size(const char* line, std::uint64_t& size)
{
    std::size_t prefix_length = sizeof original_size_prefix - 1;
    if (std::strncmp(line, original_size_prefix, prefix_length) != 0)
        return false;
    const char* digits = line + prefix_length;
    std::uint64_t value = 0;
    std::size_t count = 0;
    // Nineteen digits fit in 64 bits, since 9999999999999999999 is below 18446744073709551615.
    // With twenty, the character after the nineteenth is a digit and not " bytes", so the line is
    // refused below and size keeps its old value.
    for (; digits[count] >= '0' && digits[count] <= '9' && count < 19; ++count)
        value = value * 10 + static_cast<std::uint64_t>(digits[count] - '0');
    if (count == 0 || std::strncmp(digits + count, " bytes", 6) != 0)
        return false;
    size = value;
    return true;
}
