#include "operation_support.h"

#include "verb_shell.h"
#include "printable.h"
#include "script_check.h"

#include <cstdio>

int report_walk(const operation_context& context, const walk_result& walked, int targets_status)
{
    if (walked.how == script_walk::read_to_end)
        return targets_status;
    std::fprintf(context.err, "patchscript: %s\n", printable(walked.error).c_str());
    return walked.how == script_walk::cannot_be_read ? exit_io_failed : exit_negative;
}

