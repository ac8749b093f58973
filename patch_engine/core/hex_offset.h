// An offset as the lines of patch and of the checks write it: at least
// eight lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>

std::string hex_offset(std::uint64_t offset);
