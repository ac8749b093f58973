// Nothing is mapped on Windows (map_for_reading gives null there), so no
// copy can fault.
#include "guarded_copy.h"

#include <cstring>

bool copy_guarded(void* to, const void* from, std::size_t count)
{
    std::memcpy(to, from, count);
    return true;
}
