#include "verb_shell.h"

#include "printable.h"
#include "process_setup.h"

#include <cstring>
#include <new>

void print_verb_usage(std::FILE* out, const char* program, const verb_entry* verbs, std::size_t count,
                      const verb_entry* only)
{
    bool first = true;
    for (std::size_t k = 0; k < count; ++k) {
        // Compared by address, so only must point into this same table, as find_verb's result
        // does.
        if (only != nullptr && only != &verbs[k])
            continue;
        // "a\nb" prints "Usage: PROGRAM a" and then "PROGRAM b" indented to line up. The last form
        // must have no "\n" after it, or an empty form would be printed as well.
        for (const char* form = verbs[k].usage; form != nullptr;) {
            const char* end = std::strchr(form, '\n');
            int length = static_cast<int>(end != nullptr ? end - form : std::strlen(form));
            std::fprintf(out, "%s %s %.*s\n", first ? "Usage:" : "      ", program, length, form);
            first = false;
            form = end != nullptr ? end + 1 : nullptr;
        }
    }
}

void print_verb_lines(std::FILE* out, const verb_entry& verb)
{
    bool first = true;
    // The loop ends at the terminator right after a "\n", so every line needs its "\n"; empty help
    // prints nothing.
    for (const char* line = verb.help; *line != '\0'; first = false) {
        const char* end = std::strchr(line, '\n');
        std::fprintf(out, "  %-8s %.*s\n", first ? verb.verb : "", static_cast<int>(end - line), line);
        line = end + 1;
    }
}

const verb_entry* find_verb(const verb_entry* verbs, std::size_t count, const std::string& verb)
{
    for (std::size_t k = 0; k < count; ++k)
        if (verb == verbs[k].verb)
            return &verbs[k];
    return nullptr;
}

namespace {

// The first word that is no option becomes the verb and later ones its operands, wherever options
// stand between them. After "--" nothing is an option: "extract -- -x" gives the verb extract and
// the operand "-x".
verb_line parse_verb_line(const verb_program& program, void* options, int argc, const char* const argv[])
{
    verb_line line;
    bool options_end = false;
    for (int k = 1; k < argc; ++k) {
        std::string word = argv[k];
        if (!options_end && word == "--") {
            options_end = true;
        } else if (!options_end && (word == "--help" || word == "-h")) {
            line.help = true;
        } else if (!options_end && word == "--version") {
            // The size test lets a lone "-" through as an operand, the sign for standard input or
            // output.
            line.version = true;
        } else if (!options_end && word.size() > 1 && word[0] == '-') {
            bool stop = false;
            // k goes by reference, so the callback can step over an option's value before the
            // loop's own ++k. After stop the remaining words are not read, not even a --help.
            program.take_option(options, argc, argv, k, line, stop);
            if (stop)
                break;
        } else if (line.verb.empty()) {
            line.verb = word;
        } else {
            line.operands.push_back(word);
        }
    }
    return line;
}

void print_help(const verb_program& program, std::FILE* out, const verb_entry* only)
{
    print_verb_usage(out, program.name, program.verbs, program.verb_count, only);
    std::fputs("\n", out);
    std::fputs(program.help_before_verbs(only).c_str(), out);
    for (std::size_t k = 0; k < program.verb_count; ++k)
        if (only == nullptr || only == &program.verbs[k])
            print_verb_lines(out, program.verbs[k]);
    std::fputs("\n", out);
    std::fputs(program.help_after_verbs(only).c_str(), out);
}

} // namespace

int run_verb_program(const verb_program& program, void* options, int argc, const char* const argv[],
                     std::FILE* out, std::FILE* err)
{
    verb_line line = parse_verb_line(program, options, argc, argv);
    const verb_entry* verb = find_verb(program.verbs, program.verb_count, line.verb);
    if (line.help) {
        print_help(program, out, verb);
        return exit_success;
    }
    if (line.version) {
        std::fputs(program.version().c_str(), out);
        return exit_success;
    }
    std::string wrong = line.wrong;
    if (wrong.empty() && verb == nullptr)
        wrong = line.verb.empty() ? "no verb given" : "unknown verb " + printable(line.verb);
    if (wrong.empty())
        wrong = program.misfit(line, options, *verb);
    if (!wrong.empty()) {
        std::fprintf(err, "%s: %s\n", program.name, wrong.c_str());
        print_verb_usage(err, program.name, program.verbs, program.verb_count, verb);
        return exit_usage;
    }
    return program.run_verb(line, options, *verb, out, err);
}

int verb_program_main(const char* name, int (*run)(int argc, const char* const argv[], std::FILE* out, std::FILE* err),
                      int argc, char* argv[])
{
    prepare_process();
    // Scripts, build scripts and JSON are bytes: the same on every platform.
    use_binary_mode(stdout);
    use_binary_mode(stderr);
    int status;
    try {
        status = run(argc, argv, stdout, stderr);
    } catch (const std::bad_alloc&) {
        // What a signal would remove (a file being written beside its
        // name) goes; nothing else was done.
        remove_file_of_signal();
        std::fprintf(stderr, "%s: memory ran out; nothing more was done\n", name);
        status = exit_io_failed;
    }
    // What never reached its reader was not done.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        if (!reader_has_gone(stdout))
            std::fprintf(stderr, "%s: standard output cannot be written\n", name);
        if (status == exit_success)
            status = exit_io_failed;
    }
    return status;
}
