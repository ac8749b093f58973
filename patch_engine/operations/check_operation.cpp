// check: a dry run; one line per FILE section.
#include "operation_support.h"

#include "verb_shell.h"
#include "printable.h"
#include "script_check.h"

int check_script(const operation_context& context)
{
    bool all_apply = true;
    walk_options options;
    options.check_identity = !context.skip_identity;
    options.on_section = [&](const section_result& section) {
        std::string path = printable(section.path);
        switch (section.outcome) {
        case section_outcome::applies:
            std::fprintf(context.out, "%s: applies\n", path.c_str());
            return;
        case section_outcome::already_applied:
            std::fprintf(context.out, "%s: already applied\n", path.c_str());
            break;
        case section_outcome::does_not_apply:
            std::fprintf(context.out, "%s: does not apply: %s\n", path.c_str(), section.report.c_str());
            break;
        case section_outcome::cannot_be_opened:
            std::fprintf(context.out, "%s: cannot be opened\n", path.c_str());
            break;
        case section_outcome::partly_applied:
            std::fprintf(context.out, "%s: partly applied: %s\n", path.c_str(), section.report.c_str());
            break;
        case section_outcome::not_the_file:
            std::fprintf(context.out, "%s: %s\n", path.c_str(), section.report.c_str());
            break;
        }
        all_apply = false;
    };
    options.label = patch_label(context);  // as the command line named it, not as -C made it
    walk_result walked = walk_script(context.patch, options);
    return report_walk(context, walked, all_apply ? exit_success : exit_negative);
}
