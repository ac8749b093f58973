/*
 * Prompts, flushes so the prompt shows before the wait, then discards input up to a newline or
 * EOF.
 */
#include "console_window.h"

void keep_window_open(std::FILE* console, std::FILE* input, bool own_console)
{
    if (!own_console)
        return;
    std::fputs("Press Enter to close this window.\n", console);
    std::fflush(console);
    int c;
    do
        c = std::fgetc(input);
    while (c != '\n' && c != EOF);
}
