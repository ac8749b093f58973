#include "patch_run.h"

#include "command_parser.h"
#include "dospatch_command_line.h"
#include "dospatch_exit_status.h"
#include "open_failure.h"
#include "patch_script.h"
#include "printable.h"
#include "process_setup.h"
#include "target_file.h"
#include "ver_rule.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

struct patch_run {
    std::FILE* console = nullptr;
    std::string script_path;
    dos_text script;
    // One script line; the byte arrays below are sized from the same constant.
    char line[PATCH_LINE_BUFFER_SIZE];
    target_file target;  // none before the first FILE line and after a failure
    bool io_failed = false;
};

const char* const usage_line = "Usage: PATCH patch_script\n";

void write_banner(std::FILE* console)
{
    std::fputs("PATCH -=- byte patcher\n"
               "Verifies and changes bytes of files in place,\n"
               "as a script of FILE, VER and CHA lines says.\n"
               "\n",
               console);
    std::fputs(usage_line, console);
}

void write_help(std::FILE* console)
{
    write_banner(console);
    std::fputs("\n"
               "FILE path       makes path the target (an existing regular file)\n"
               "VER offset hex  the target's bytes at offset must be hex\n"
               "CHA offset hex  writes hex at offset\n"
               "Offsets are hexadecimal; lines beginning with ; are comments. Each target\n"
               "is reported as patched or where it failed. No backup, no undo: patchscript\n"
               "check SCRIPT is the dry run, patchscript reverse SCRIPT writes the undo.\n"
               "\n"
               "Exit status: 0 the script was read to its end, 1 it cannot be opened,\n"
               "2 an unknown command ended it, 3 a target or the script could not be read\n"
               "or written, 255 no script or a wrong option.\n",
               console);
}

// A target is patched with SIGINT, SIGTERM and SIGHUP held, so that one
// ends the run only once the target at hand is done, with its line shown.
void target_done(patch_run& run)
{
    // The flush comes before the release, since a held signal may end the process at once and take
    // unflushed text with it.
    std::fflush(run.console);
    release_stop_signals();
}

// Completes the target's line with why it failed and drops the target.
void fail_target(patch_run& run, const std::string& message)
{
    std::fprintf(run.console, "%s\n", message.c_str());
    close_target_file(run.target);  // its outcome is already decided
    target_done(run);
}

void fail_target_io(patch_run& run, const char* what)
{
    int error = errno;
    run.io_failed = true;
    fail_target(run, std::string("File cannot be ") + what + ": " + system_reason(error) + ".");
}

// Success is only reported once every change is flushed and the file closed.
void finish_target(patch_run& run)
{
    if (!target_is_open(run.target))
        return;
    target_shortening shortening = check_target_shortening(run.target);
    if (shortening != target_shortening::none) {
        run.io_failed = true;
        fail_target(run, std::string("File cannot be ") +
                             (shortening == target_shortening::writes_lost ? "written" : "read") +
                             ": another program shortened it while it was patched.");
        return;
    }
    errno = 0;
    if (close_target_file(run.target)) {
        std::fputs("File successfully patched.\n", run.console);
        target_done(run);
        return;
    }
    int error = errno;
    run.io_failed = true;
    std::fprintf(run.console, "File cannot be written: %s.\n", system_reason(error).c_str());
    target_done(run);
}

void start_target(patch_run& run, std::string_view path)
{
    // The last target must be finished before signals are held again. The other way round,
    // finish_target would release the new hold and this target would be patched without it.
    finish_target(run);
    hold_stop_signals();
    // The line stays open for the outcome, as in "a.exe... File successfully patched." The length
    // is passed because a string_view need not end in a zero byte.
    std::fprintf(run.console, "%.*s... ", static_cast<int>(path.size()), path.data());
    if (!open_target_file(std::string(path), run.target)) {
        std::fputs("File cannot be opened.\n", run.console);
        // The hold is released here because finish_target returns at once when no target is open.
        // io_failed stays unset, so a target that cannot be opened does not change the exit
        // status.
        target_done(run);
    }
}

void verify_bytes(patch_run& run, std::uint64_t offset, const unsigned char* expected,
                  std::size_t count)
{
    unsigned char found[PATCH_LINE_BUFFER_SIZE / 2];
    std::size_t got = 0;
    errno = 0;
    if (!read_target_bytes(run.target, offset, found, count, got)) {
        fail_target_io(run, "read");
        return;
    }
    // Only the got bytes are compared, as a read near the end of the file may bring fewer than
    // count. A mismatch is read a second time before it is judged.
    if (std::memcmp(found, expected, got) != 0 && !read_target_bytes_again(run.target, offset, found, count, got)) {
        fail_target_io(run, "read");
        return;
    }
    // An empty verdict is a match: nothing is printed and the target stays open for the next line.
    std::string verdict = ver_verdict(offset, expected, found, count, got);
    if (!verdict.empty())
        fail_target(run, verdict);
}

void carry_out(patch_run& run, const patch_command& command)
{
    // No position before the start of the file is ever read or written.
    if (command.offset < 0) {
        // Tested before the cast to unsigned below, which would turn -1 into a huge position.
        fail_target(run, negative_offset_report(command));
        return;
    }
    // Two hex digits make one byte, so half a line buffer holds whatever a line can spell out.
    unsigned char bytes[PATCH_LINE_BUFFER_SIZE / 2];
    std::size_t count = decode_byte_string(command.bytes, bytes);
    auto offset = static_cast<std::uint64_t>(command.offset);
    if (!command.change) {
        verify_bytes(run, offset, bytes, count);
        return;
    }
    errno = 0;
    if (!write_target_bytes(run.target, offset, bytes, count))
        fail_target_io(run, "written");
}

// Handles one script line; returns false when the run must end.
bool handle_line(patch_run& run)
{
    patch_command command = parse_command_line(run.line);
    switch (command.kind) {
    case command_kind::skipped:
        return true;
    case command_kind::file:
        start_target(run, command.path);
        return true;
    case command_kind::verify:
    case command_kind::change:
        if (target_is_open(run.target))
            carry_out(run, command);
        return true;
    case command_kind::unknown:
        break;
    }
    // Escaped: a binary given as a script must not send its bytes to the terminal.
    std::fprintf(run.console, "Unknown command: %s\n", printable(command.command).c_str());
    // A package's first bytes: most likely a fix kit, which patchscript applies.
    if (command.command.compare(0, 8, "DAVI_GPX") == 0)
        std::fprintf(stderr, "dospatch: %s: is a TRN package (a fix kit?), not a patch script; patchscript apply %s "
                             "applies a fix kit\n",
                     printable(run.script_path).c_str(), printable(run.script_path).c_str());
    return false;
}

} // namespace

int run_patch(int argc, const char* const argv[], std::FILE* console)
{
    patch_command_line line = parse_patch_command_line(argc, argv);
    switch (line.mode) {
    case patch_mode::help:
        write_help(console);
        return exit_script_read;
    case patch_mode::version:
        std::fputs("PATCH -=- byte patcher 1.0\n", console);
        return exit_script_read;
    case patch_mode::wrong:
        std::fprintf(console, "%s\n", line.wrong.c_str());
        std::fputs(usage_line, console);
        return exit_no_argument;
    case patch_mode::no_argument:
        write_banner(console);
        return exit_no_argument;
    case patch_mode::run:
        break;
    }
    if (!line.ignored.empty()) {
        std::string ignored = line.ignored.size() == 1
                                  ? "operand " + printable(line.ignored[0])
                                  : std::to_string(line.ignored.size()) + " operands after " + printable(line.script);
        std::fprintf(stderr, "dospatch: %s ignored: only the first operand is the script\n", ignored.c_str());
    }
    patch_run run;
    run.console = console;
    run.script_path = line.script;
    errno = 0;
    if (!open_dos_text(run.script, line.script.c_str())) {
        int error = errno;
        std::fputs("Script file cannot be opened.\n", console);
        std::fprintf(stderr, "dospatch: %s: %s\n", printable(line.script).c_str(),
                     open_failure_text(line.script, error, "a script").c_str());
        return exit_script_not_opened;
    }
    bool unknown_command = false;
    while (!unknown_command && read_dos_line(run.script, run.line, sizeof run.line) > 0 &&
           !run.script.read_failed)
        unknown_command = !handle_line(run);

    if (unknown_command || run.script.read_failed) {
        if (!unknown_command) {
            std::fprintf(console, "Script file cannot be read: %s.\n", dos_text_problem(run.script).c_str());
            run.io_failed = true;
        }
        if (target_is_open(run.target))
            close_target_file(run.target);  // cut off: no report of success
        target_done(run);
    } else {
        finish_target(run);
    }
    close_dos_text(run.script);
    if (unknown_command)
        return exit_unknown_command;
    return run.io_failed ? exit_io_failed : exit_script_read;
}
