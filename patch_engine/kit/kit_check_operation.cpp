// check of a fix kit: a line per target, and nothing changes.
#include "kit_operations.h"

#include "kit_verdicts.h"
#include "verb_shell.h"

int check_kit(const operation_context& context)
{
    kit_check check;
    if (int status = open_and_check_kit(context, nullptr, check); status != exit_success)
        return status;
    bool any_change = false;
    for (std::size_t k = 0; k < check.verdicts.size(); ++k) {
        const kit_verdict& verdict = check.verdicts[k];
        std::fprintf(context.out, "%s\n", verdict_line(check.kit.kit.targets[k], verdict).c_str());
        any_change = any_change || kit_state_needs_change(verdict.state);
    }
    // check answers for the folder: a target that cannot be opened there
    // does not apply (1), as check of a script says; apply, which would
    // write it, fails with 3.
    int status = kit_refusal(check) == exit_success ? exit_success : exit_negative;
    if (status == exit_success && !any_change)
        status = exit_negative;  // already applied: nothing to do
    close_fix_kit(check.kit);
    return status;
}
