/*
 * Leaves everything to tmpfile(), which opens in "w+b" mode.
 */
#include "scratch_file.h"

std::FILE* open_scratch_file()
{
    return std::tmpfile();
}
