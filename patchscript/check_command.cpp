// check: a dry run; one line per FILE section.
#include "commands.h"

#include "exit_status.h"
#include "script_check.h"

// Prints one line for each section the walk hands over; a script without sections counts as
// success.
int check_script(const command_context& context)
{
    bool all_apply = true;
    walk_result walked = walk_script(context.first, [&](target_section& section) {
        const char* path = section.path.c_str();
        switch (section.outcome) {
        case section_outcome::applies:
            std::fprintf(context.out, "%s: applies\n", path);
            // Leaves only the lambda, so the walk goes on; the other outcomes break out of the
            // switch and clear all_apply, an already applied target included.
            return;
        case section_outcome::already_applied:
            std::fprintf(context.out, "%s: already applied\n", path);
            break;
        case section_outcome::does_not_apply:
            std::fprintf(context.out, "%s: does not apply: %s\n", path, section.report.c_str());
            break;
        case section_outcome::cannot_be_opened:
            std::fprintf(context.out, "%s: cannot be opened\n", path);
            break;
        }
        all_apply = false;
    });
    // A walk that stopped early decides the status, even where every section seen so far applies.
    if (walked.how != script_walk::read_to_end) {
        std::fprintf(context.err, "patchscript: %s\n", walked.error.c_str());
        return exit_bad_script;
    }
    return all_apply ? exit_success : exit_refused;
}
