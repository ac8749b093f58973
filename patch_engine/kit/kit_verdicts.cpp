#include "kit_verdicts.h"

#include "kit_run_record.h"
#include "printable.h"
#include "verb_shell.h"

bool kit_state_needs_change(kit_state state)
{
    return state == kit_state::applies || state == kit_state::partly_applied;
}

int kit_refusal(const kit_check& check)
{
    int refused = exit_success;
    for (const kit_verdict& verdict : check.verdicts)
        if (verdict.state == kit_state::cannot_be_opened)
            refused = exit_io_failed;
        else if (verdict.state == kit_state::not_the_file && refused == exit_success)
            refused = exit_negative;
    return refused;
}

int open_and_check_kit(const operation_context& context, const folder_run* folder, kit_check& check)
{
    if (folder != nullptr) {
        // The list as the run that holds the folder read it: on Windows the
        // lock file cannot be opened a second time meanwhile.
        check.stopped = folded_paths_of(folder->stopped);
        check.stopped_known = true;
    }
    std::string error;
    check.label = patch_label(context);
    if (!check_fix_kit(context.patch, check, error)) {
        std::fprintf(context.err, "patchscript: %s\n", printable(error).c_str());
        return exit_io_failed;
    }
    if (!check.build.empty())
        std::fprintf(context.out, "%s\n", printable(check.build).c_str());
    return exit_success;
}
