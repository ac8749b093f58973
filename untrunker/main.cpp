/*
 * Hands the command line to verb_program_main, with run_untrunker as the work.
 */
#include "untrunker_run.h"

#include "verb_shell.h"

int main(int argc, char* argv[])
{
    return verb_program_main("untrunker", run_untrunker, argc, argv);
}
