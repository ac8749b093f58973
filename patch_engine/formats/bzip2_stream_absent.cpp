// A build without libbz2: every bzip2 stream is refused by name.
#include "bzip2_stream.h"

struct bzip2_stream_state {};

bool bzip2_streams_are_read()
{
    return false;
}

const char* bzip2_version()
{
    return nullptr;
}

bzip2_stream::bzip2_stream(const delta_io&, std::uint64_t, std::uint64_t) {}

bzip2_stream::~bzip2_stream() = default;

bool bzip2_stream::failed_io() const
{
    return false;
}

bool bzip2_stream::read(unsigned char*, std::size_t, std::string& why)
{
    why = "is compressed with bzip2, which this build does not read (on Debian, build with libbz2-dev installed)";
    return false;
}

bool bzip2_stream::ends_here(std::string& why)
{
    return read(nullptr, 0, why);
}
