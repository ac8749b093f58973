/*
 * Settles which programs the tests run: an environment variable wins over the path compiled in
 * through a macro. The same environment also says whether Windows line ends are expected, and
 * run_companion wraps run_program with the settings its programs need.
 */
#include "program_runner.h"

#include <cstdlib>

namespace {

std::string program_from(const char* variable, const char* built)
{
    // A variable that is set but empty counts as unset, so the built program is used.
    const char* named = std::getenv(variable);
    return named != nullptr && *named != '\0' ? named : built;
}

} // namespace

std::string trunker_program()
{
    return program_from("TRUNKER_PROGRAM", TRUNKER_BUILT_PROGRAM);
}

std::string untrunker_program()
{
    return program_from("UNTRUNKER_PROGRAM", UNTRUNKER_BUILT_PROGRAM);
}

std::string patchscript_program()
{
    return program_from("PATCHSCRIPT_PROGRAM", PATCHSCRIPT_BUILT_PROGRAM);
}

std::string trn_api_check_program()
{
    return program_from("TRN_API_CHECK_PROGRAM", TRN_API_CHECK_BUILT_PROGRAM);
}

std::string trn_writer_check_program()
{
    return program_from("TRN_WRITER_CHECK_PROGRAM", TRN_WRITER_CHECK_BUILT_PROGRAM);
}

std::string trnmount_program()
{
    return program_from("TRNMOUNT_PROGRAM", TRNMOUNT_BUILT_PROGRAM);
}

std::string patch_program()
{
    return program_from("PATCH_PROGRAM", PATCH_BUILT_PROGRAM);
}

bool testing_windows_programs()
{
    const char* flag = std::getenv("TEST_WINDOWS_CONSOLE");
    return flag != nullptr && std::string(flag) == "1";
}

program_result run_companion(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& working_dir, run_limits limits)
{
    // limits is a copy, so the caller's own settings stay as they were.
    limits.binary_console = true;
    return run_program(program, args, working_dir, limits, true);
}
