/*
 * Prints usage and help from a table of verbs and looks verbs up by name. The printers walk the
 * "\n"-separated strings in place, passing a length to %.*s rather than copying. A verb picked out
 * by find_verb_help can be passed on as only, which is compared by address and so must point into
 * the same table.
 */
#include "verb_help.h"

#include <cstring>

void print_verb_usage(std::FILE* out, const char* program, const verb_help* verbs, std::size_t count,
                      const verb_help* only)
{
    bool first = true;
    for (std::size_t k = 0; k < count; ++k) {
        if (only != nullptr && only != &verbs[k])
            continue;
        for (const char* form = verbs[k].usage; form != nullptr;) {
            const char* end = std::strchr(form, '\n');
            int length = static_cast<int>(end != nullptr ? end - form : std::strlen(form));
            std::fprintf(out, "%s %s %.*s\n", first ? "Usage:" : "      ", program, length, form);
            first = false;
            form = end != nullptr ? end + 1 : nullptr;
        }
    }
}

void print_verb_lines(std::FILE* out, const verb_help& verb)
{
    bool first = true;
    for (const char* line = verb.help; *line != '\0'; first = false) {
        // Help text must end in "\n": an unterminated last line would give null here, and the
        // length is computed from it.
        const char* end = std::strchr(line, '\n');
        std::fprintf(out, "  %-8s %.*s\n", first ? verb.verb : "", static_cast<int>(end - line), line);
        line = end + 1;
    }
}

const verb_help* find_verb_help(const verb_help* verbs, std::size_t count, const char* verb)
{
    for (std::size_t k = 0; k < count; ++k)
        if (std::strcmp(verbs[k].verb, verb) == 0)
            return &verbs[k];
    return nullptr;
}
