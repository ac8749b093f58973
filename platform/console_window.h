// A console window that closes with the program: on Windows, a program
// started from Explorer (a script dropped on it, say) gets a console of
// its own, which vanishes, with every message in it, as the program ends.
#pragma once

#include <cstdio>

// True when the console belongs to this program alone (Windows: no other
// process shares it, so it was made for this one). False on other systems,
// and when the program was started from a console.
bool console_is_the_programs_own();

// Where own_console is set, writes "Press Enter to close this window." to
// console and waits for a line (or the end) of input; else does nothing.
void keep_window_open(std::FILE* console, std::FILE* input, bool own_console);
