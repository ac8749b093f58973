// The whole patchscript run, callable in-process: the command line, then one
// verb. Results go to out, errors to err; returns the exit status.
#pragma once

#include <cstdio>

int run_patchscript(int argc, const char* const argv[], std::FILE* out, std::FILE* err);
