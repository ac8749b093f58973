#include "built_with.h"

std::string built_with_line(const std::vector<built_library>& libraries)
{
    std::string with;
    std::string without;
    for (const built_library& library : libraries) {
        std::string& list = library.version != nullptr ? with : without;
        if (!list.empty())
            list += ", ";
        list += library.name;
        if (library.version != nullptr)
            list += std::string(" ") + library.version;
    }
    std::string line = with.empty() ? "built without " + without : "built with " + with;
    if (!with.empty() && !without.empty())
        line += "; without " + without;
    return line + "\n";
}
