#include "section_header.h"

#include "patch_script_writer.h"

#include <cstring>

namespace {

const char original_size_prefix[] = "; original: ";
const char modified_size_prefix[] = "; modified: ";
const char digest_prefix[] = " bytes, SHA-256 ";

bool is_hex_digest(const char* text)
{
    for (std::size_t k = 0; k < 64; ++k)
        if (!((text[k] >= '0' && text[k] <= '9') || (text[k] >= 'a' && text[k] <= 'f')))
            return false;
    return text[64] == '\0' || text[64] == ' ' || text[64] == '\t' || text[64] == '\r' || text[64] == '\n';
}

std::string size_and_digest(const char* prefix, std::uint64_t size, const std::string& digest)
{
    return std::string(prefix) + std::to_string(size) + " bytes, SHA-256 " + digest + "\n";
}

} // namespace

std::string section_header(std::uint64_t original_size, const std::string& original_digest,
                           std::uint64_t modified_size, const std::string& modified_digest)
{
    return comment_line("made by patchscript make") + size_and_digest(original_size_prefix, original_size, original_digest) +
           size_and_digest(modified_size_prefix, modified_size, modified_digest);
}

header_line read_header_line(const char* line, recorded_file& file)
{
    header_line kind = std::strncmp(line, original_size_prefix, sizeof original_size_prefix - 1) == 0 ? header_line::original
                       : std::strncmp(line, modified_size_prefix, sizeof modified_size_prefix - 1) == 0
                           ? header_line::modified
                           : header_line::other;
    if (kind == header_line::other)
        return kind;
    const char* digits = line + sizeof original_size_prefix - 1;  // both prefixes are as long
    std::uint64_t value = 0;
    std::size_t count = 0;
    for (; digits[count] >= '0' && digits[count] <= '9' && count < 19; ++count)
        value = value * 10 + static_cast<std::uint64_t>(digits[count] - '0');
    if (count == 0 || std::strncmp(digits + count, " bytes", 6) != 0)
        return header_line::other;
    file = recorded_file();
    file.size = value;
    const char* digest = digits + count + sizeof digest_prefix - 1;
    if (std::strncmp(digits + count, digest_prefix, sizeof digest_prefix - 1) == 0 && is_hex_digest(digest))
        file.digest.assign(digest, 64);
    return kind;
}
