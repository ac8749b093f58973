// A build without liblzma: every LZMA section is refused by name.
#include "xz_sections.h"

// Nothing is kept in this build, so state_ stays null. The type is still completed here because
// the destructor defaulted below has to delete through the unique_ptr.
struct xz_sections::streams {};

bool xz_sections_are_read()
{
    return false;
}

const char* lzma_version()
{
    return nullptr;
}

xz_sections::xz_sections() = default;

xz_sections::~xz_sections() = default;

bool xz_sections::decode(int, const unsigned char*, std::size_t, std::size_t, std::vector<unsigned char>&,
                         std::string& why)
{
    // decoded is left as the caller passed it.
    why = "it is compressed with xdelta3's LZMA, which this build does not read (on Debian, build with liblzma-dev installed); "
          "re-encode it with xdelta3 -d, then xdelta3 -e -S none";
    return false;
}
