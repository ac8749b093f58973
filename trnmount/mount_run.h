// The whole trnmount run: the command line, the package opened and its
// folder tree made, then the FUSE loop until the file system is unmounted.
#pragma once

int run_trnmount(int argc, char* argv[]);
