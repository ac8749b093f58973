#include "console_window.h"

// A terminal outlives the programs started in it.
bool console_is_the_programs_own()
{
    return false;
}
