// fseeko takes off_t, which is 64 bits with _FILE_OFFSET_BITS=64.
#include "large_file.h"

#include <sys/types.h>

bool seek_to_offset(std::FILE* stream, std::uint64_t offset)
{
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}
