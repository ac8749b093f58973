/*
 * Passes the command line and run_patchscript to verb_program_main, whose result becomes the exit
 * status.
 */
#include "patchscript_run.h"

#include "verb_shell.h"

int main(int argc, char* argv[])
{
    return verb_program_main("patchscript", run_patchscript, argc, argv);
}
