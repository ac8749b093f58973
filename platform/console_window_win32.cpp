#include "console_window.h"

#include <windows.h>

// A console that a shell (cmd, PowerShell, a terminal) opened is shared
// with it; one that Windows made for this program alone lists one process.
bool console_is_the_programs_own()
{
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}
