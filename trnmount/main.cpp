/*
 * Passes the command line to run_trnmount and exits with the status it returns.
 */
#include "mount_run.h"

int main(int argc, char* argv[])
{
    return run_trnmount(argc, argv);
}
