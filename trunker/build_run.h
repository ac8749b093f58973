// The whole trunker run, callable in-process: it writes every message to
// console and returns the exit status.
#pragma once

#include <cstdio>

int run_trunker(int argc, const char* const argv[], std::FILE* console);
