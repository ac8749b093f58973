#include "build_run.h"

#include "build_script.h"
#include "dos_path.h"
#include "entry_data.h"
#include "exit_status.h"
#include "package_format.h"
#include "package_stream.h"
#include "page_buffer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Entries at least this large get their "Adding" line shown before the copy.
constexpr std::uint64_t visible_progress_size = 1024 * 1024;
constexpr int run_goes_on = -1;

struct build_run {
    std::FILE* console = nullptr;
    std::string script_path;
    script_stream script;
    package_stream package;
    package_header header;
    std::vector<std::uint32_t> entry_offset_table;
    char line_buffer[SCRIPT_LINE_BUFFER_SIZE];
    page_buffer copy_buffer;
    bool adding_line_open = false;
    bool input_read_short = false;
};

void write_banner(std::FILE* console)
{
    std::fputs("\nTrunker 1.0 -=- TRN package builder\n\n", console);
}

// Ends the run with one line; an open "Adding" line is completed by it.
int stop_run(build_run& run, int status, const std::string& message)
{
    if (run.adding_line_open)
        std::fputc(' ', run.console);
    std::fprintf(run.console, "%s\n", message.c_str());
    run.adding_line_open = false;
    return status;
}

int stop_on_package_failure(build_run& run)
{
    if (run.package.over_limit)
        return stop_run(run, exit_size_limit, "TRN file would pass the 4 GiB limit.");
    return stop_run(run, exit_write_failed,
                    std::string("Error writing TRN file: ") + std::strerror(run.package.error) + ".");
}

int stop_on_script_failure(build_run& run)
{
    const char* reason = run.script.wide_text ? "UTF-16 text; the script must be 8-bit text"
                                              : std::strerror(run.script.read_error);
    return stop_run(run, exit_script_not_opened, std::string("Error reading script file: ") + reason + ".");
}

// The next significant line; false at the end of the script or when reading
// it failed, which the caller tells apart by script.read_error.
bool next_line(build_run& run, std::string_view& line)
{
    bool got = read_script_line(run.line_buffer, sizeof run.line_buffer, run.script, line);
    return got && run.script.read_error == 0;
}

std::uint64_t text_size(std::string_view text)
{
    return text.size() + 1;
}

// Completes the "Adding" line; false when the entry lacks bytes of its file.
bool complete_adding_line(build_run& run, input_state state, bool read_whole)
{
    const char* note = "";
    if (state == input_state::none)
        note = " not found - creating empty file.";
    else if (state == input_state::unreadable)
        note = " could not be read - creating empty file.";
    else if (!read_whole)
        note = " could not be read whole - missing bytes stored as zeros.";
    std::fprintf(run.console, "%s\n", note);
    run.adding_line_open = false;
    return state != input_state::unreadable && read_whole;
}

int add_entry(build_run& run, std::string_view line, std::uint16_t index)
{
    entry_fields fields = split_entry_line(line);
    std::fprintf(run.console, "Adding %.*s...", static_cast<int>(fields.path.size()),
                 fields.path.data());
    run.adding_line_open = true;

    bool empty_entry = fields.path.front() == '*';
    std::string_view name = empty_entry ? fields.path.substr(1) : fields.path;
    input_file input;
    if (!empty_entry)
        open_input_file(std::string(fields.path), input);

    std::uint64_t record_size = text_size(name) + text_size(fields.text2) + text_size(fields.text3) +
                                entry_data_record_size(input.length);
    if (run.package.position + record_size > PACKAGE_SIZE_LIMIT) {
        close_input_file(input);
        run.package.over_limit = true;
        return stop_on_package_failure(run);
    }
    if (input.length >= visible_progress_size)
        std::fflush(run.console);

    run.entry_offset_table[index] = write_text(run.package, name);
    write_text(run.package, fields.text2);
    write_text(run.package, fields.text3);
    bool read_whole = write_entry_data(run.package, input, input.length, run.copy_buffer.get());
    close_input_file(input);

    if (!package_ok(run.package))
        return stop_on_package_failure(run);
    if (!complete_adding_line(run, input.state, read_whole))
        run.input_read_short = true;
    return run_goes_on;
}

// The script ended within its first four significant lines: no message,
// and the package stays as far as it was written.
int end_early(build_run& run)
{
    if (run.script.read_error != 0)
        return stop_on_script_failure(run);
    if (run.package.replacement.temporary_path.empty())
        return exit_script_too_short;
    if (!keep_package(run.package))
        return stop_on_package_failure(run);
    return exit_script_too_short;
}

// Where the package of line 1 goes: the path as written when something is
// there, else the DOS reading of it. Empty when its folder cannot be found.
std::string package_path_for(const std::string& written)
{
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(written, error)))
        return written;
    return dos_path_for_new_file(written);
}

int start_package(build_run& run, const std::string& written)
{
    std::string path = package_path_for(written);
    std::error_code error;
    if (!path.empty() && std::filesystem::equivalent(run.script_path, path, error)) {
        std::fputs("Error creating TRN file: it is the build script itself.\n", run.console);
        return exit_package_not_created;
    }
    if (path.empty() || create_package(run.package, path) != replacement_start::started) {
        std::fputs("Error creating TRN file.\n", run.console);
        return exit_package_not_created;
    }
    return run_goes_on;
}

void write_header_and_table(build_run& run, std::uint16_t stored)
{
    unsigned char header_bytes[PACKAGE_HEADER_SIZE];
    encode_package_header(run.header, header_bytes);
    seek_package(run.package, 0);
    write_package_bytes(run.package, header_bytes, sizeof header_bytes);
    for (std::uint16_t k = 0; k < stored; ++k)
        write_le32(run.package, run.entry_offset_table[k]);
}

int build_package(build_run& run)
{
    std::string_view line;
    if (!next_line(run, line))
        return end_early(run);
    int started = start_package(run, std::string(line));
    if (started != run_goes_on)
        return started;
    if (!next_line(run, line))
        return end_early(run);
    std::uint16_t declared = parse_declared_count(line);
    run.header.entry_count = declared;
    run.entry_offset_table.assign(declared, 0);
    seek_package(run.package, data_area_offset(declared));
    if (!next_line(run, line))
        return end_early(run);
    run.header.text1_offset = write_text(run.package, line);
    if (!next_line(run, line))
        return end_early(run);
    run.header.text2_offset = write_text(run.package, line);
    if (!package_ok(run.package))
        return stop_on_package_failure(run);

    std::uint16_t stored = 0;
    bool extra_line = false;
    while (next_line(run, line)) {
        if (stored >= declared) {
            extra_line = true;
            break;
        }
        int status = add_entry(run, line, stored);
        if (status != run_goes_on)
            return status;
        ++stored;
    }
    if (run.script.read_error != 0)
        return stop_on_script_failure(run);

    bool count_right = stored == declared && !extra_line;
    if (!count_right) {
        std::fputs("Number of files specified in script is not correct.\n", run.console);
        run.header.entry_count = stored;
    }
    write_header_and_table(run, stored);
    if (!keep_package(run.package))
        return stop_on_package_failure(run);
    if (run.input_read_short)
        return exit_input_read_short;
    return count_right ? exit_completed : exit_count_corrected;
}

} // namespace

int run_trunker(int argc, const char* const argv[], std::FILE* console)
{
    write_banner(console);
    if (argc < 2) {
        std::fputs("Usage: TRUNKER <script_file>\n", console);
        return exit_no_argument;
    }
    build_run run;
    run.console = console;
    run.script_path = argv[1];
    if (!open_script(run.script, argv[1])) {
        std::fputs("Error opening script file.\n", console);
        return exit_script_not_opened;
    }
    run.copy_buffer = make_page_buffer(COPY_BUFFER_SIZE);
    int status = build_package(run);
    discard_package(run.package);  // nothing left to remove once kept
    close_script(run.script);  // read-only: nothing is lost when this fails
    return status;
}
