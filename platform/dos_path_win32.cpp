// Windows separates folders with "\" and matches names without regard to
// case already: nothing is left to find.
#include "dos_path.h"

std::string find_dos_path(const std::string&)
{
    return "";
}

std::string dos_path_for_new_file(const std::string& path)
{
    return path;
}

dos_lookup_scope::dos_lookup_scope() {}

dos_lookup_scope::~dos_lookup_scope() {}
