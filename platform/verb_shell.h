// The front end of a program of verbs (untrunker, patchscript): one table
// entry per verb (its name, usage, help, how many operands it takes,
// whether a - operand reads standard input, and the function that runs
// it), one command-line loop, help, usage errors and exit scheme, and one
// main. The program gives its options, its checks and how it runs a verb.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The exit scheme every program of verbs shares.
enum verb_exit_status {
    exit_success = 0,
    exit_negative = 1,   // a negative answer: a damaged package, a refused entry or target, files that differ
    exit_usage = 2,      // a wrong command line
    exit_io_failed = 3,  // a file cannot be read or written, or standard output cannot be written
};

struct verb_entry {
    const char* verb;
    const char* usage;  // after the program's name; one line a form, "\n" between
    const char* help;   // lines of 64 columns at most, each ending in "\n"
    std::size_t fewest_operands;
    std::size_t most_operands;
    bool reads_standard_input;  // a - operand is standard input
    int (*run)(const void* context);  // context: the program's own, made by run_verb
};

// A verb's run function over the program's context type.
template <typename Context, int (*Function)(const Context&)>
int run_with(const void* context)
{
    return Function(*static_cast<const Context*>(context));
}

// The words of a command line: the verb, its operands, and what the shell
// itself takes (--help, -h, --version, the -- that ends options).
struct verb_line {
    std::string verb;
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;
    std::string wrong;  // what is wrong with it, empty when nothing
};

struct verb_program {
    const char* name;     // "untrunker"
    std::string (*version)();  // "untrunker 1.0\n", then the libraries it was built with
    const verb_entry* verbs;
    std::size_t verb_count;
    // The help's text between the usage lines and the verbs' lines (each
    // piece ending in its blank line), and after them; only is the verb
    // asked about, or null for the program's whole help.
    std::string (*help_before_verbs)(const verb_entry* only);
    std::string (*help_after_verbs)(const verb_entry* only);
    // Takes the option argv[k] is (moving k past a value it takes) into
    // options, or sets line.wrong for one it does not know. Stops the loop
    // where stop is set.
    void (*take_option)(void* options, int argc, const char* const argv[], int& k, verb_line& line, bool& stop);
    // Why the operands and options do not fit the verb (known to exist), or "".
    std::string (*misfit)(const verb_line& line, const void* options, const verb_entry& verb);
    // Makes the verb's context of the line and options and runs it.
    int (*run_verb)(const verb_line& line, const void* options, const verb_entry& verb, std::FILE* out,
                    std::FILE* err);
};

// The whole run of a program of verbs: the command line, then --help,
// --version, a usage error (with the verb's usage, or every verb's) or the
// verb. options is the program's own record of its options.
int run_verb_program(const verb_program& program, void* options, int argc, const char* const argv[],
                     std::FILE* out, std::FILE* err);

// The same, with a fresh record of the program's options, of type Options.
template <typename Options>
int run_verb_program_with(const verb_program& program, int argc, const char* const argv[], std::FILE* out,
                          std::FILE* err)
{
    Options options;
    return run_verb_program(program, &options, argc, argv, out, err);
}

// main of a program of verbs: the process set up, its consoles binary, the
// run, and standard output flushed, a failure there said and made status 3
// (a reader that went away early, | head, is told by the status alone).
int verb_program_main(const char* name, int (*run)(int argc, const char* const argv[], std::FILE* out, std::FILE* err),
                      int argc, char* argv[]);

// "Usage: PROGRAM USAGE" for every verb, or for only that one.
void print_verb_usage(std::FILE* out, const char* program, const verb_entry* verbs, std::size_t count,
                      const verb_entry* only);

// The verb's help lines after a column of its name, as a program's help
// lists them.
void print_verb_lines(std::FILE* out, const verb_entry& verb);

// The verb of that name, or null.
const verb_entry* find_verb(const verb_entry* verbs, std::size_t count, const std::string& verb);
