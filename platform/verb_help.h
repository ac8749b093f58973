// Help and usage of a program of verbs (untrunker, patchscript): one table
// of each verb's usage and description serves the program's --help, each
// verb's own --help and the usage printed after a wrong command line.
#pragma once

#include <cstddef>
#include <cstdio>

struct verb_help {
    const char* verb;
    const char* usage;  // after the program's name; one line a form, "\n" between
    const char* help;   // lines of 64 columns at most, each ending in "\n"
};

// "Usage: PROGRAM USAGE" for every verb, or for only that one.
void print_verb_usage(std::FILE* out, const char* program, const verb_help* verbs, std::size_t count,
                      const verb_help* only);

// The verb's help lines after a column of its name, as a program's help
// lists them.
void print_verb_lines(std::FILE* out, const verb_help& verb);

// The verb of that name, or null.
const verb_help* find_verb_help(const verb_help* verbs, std::size_t count, const char* verb);
