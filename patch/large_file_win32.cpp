// fseek takes a 32-bit long on Windows; _fseeki64 does not.
#include "large_file.h"

bool seek_to_offset(std::FILE* stream, std::uint64_t offset)
{
    return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}
