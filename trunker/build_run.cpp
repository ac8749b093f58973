#include "build_run.h"

#include "archive_input.h"
#include "build_script.h"
#include "build_script_writer.h"
#include "built_with.h"
#include "trunker_command_line.h"
#include "dos_path.h"
#include "existing_package.h"
#include "trunker_exit_status.h"
#include "input_list.h"
#include "open_failure.h"
#include "package_format.h"
#include "package_change.h"
#include "package_stream.h"
#include "package_writer.h"
#include "page_buffer.h"
#include "printable.h"
#include "process_setup.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Entries at least this large get their "Adding" line shown before the copy.
constexpr std::uint64_t visible_progress_size = 1024 * 1024;
// Must differ from every exit status the steps can return, since both come back through the same
// int.
constexpr int run_goes_on = -1;

struct build_run {
    std::FILE* console = nullptr;
    std::string script_path;
    dos_text script;
    // --create: the significant lines of the script, made in memory and
    // given to the run as they are (so header texts may be empty).
    const std::vector<std::string>* lines = nullptr;
    const std::vector<std::string>* input_paths = nullptr;  // --create: the file of each entry line
    // --create --from: the archive, and the member and size of each entry line.
    archive_members* archive = nullptr;
    const archive_listing* archive_inputs = nullptr;
    std::size_t next_line_index = 0;
    package_stream package;
    package_header header;
    std::vector<std::uint32_t> entry_offset_table;
    // A line from a script may be a view into this buffer, so it has to be used or copied before
    // the next one is read.
    char line_buffer[SCRIPT_LINE_BUFFER_SIZE];
    page_buffer copy_buffer;
    // True from the "Adding" text until its line is ended, so that a stop in between does not
    // start its message as if on a new line.
    bool adding_line_open = false;
    // Remembered instead of returned: the run goes on after such an input, and only the final exit
    // status tells of it.
    bool input_read_short = false;
};

const char* const usage_line = "Usage: TRUNKER <script_file>\n";
const char* const create_usage =
    "       TRUNKER --create PACKAGE PATH... [--dos-names] [--text1 TEXT] [--text2 TEXT]\n"
    "               [--exclude PATTERN]... [--skip-unstorable] [--allow-empty] [-C FOLDER]\n"
    "       TRUNKER --create PACKAGE --from ARCHIVE [the options of --create]\n"
    "       TRUNKER --print-script PACKAGE PATH... [the options of --create]\n"
    "       TRUNKER --update PACKAGE PATH... [the options of --create] [--dry-run]\n"
    "       TRUNKER --update PACKAGE --from ARCHIVE [the options of --create] [--dry-run]\n"
    "       TRUNKER --delete PACKAGE NAME... [--dry-run]\n";

const char* const help_text =
    "\n"
    "Builds the TRN package that the build script names: line 1 the package\n"
    "file, line 2 the number of entries, lines 3 and 4 the header texts, then\n"
    "one line per entry: the input file (stored under that name; *NAME for an\n"
    "empty entry) and up to two texts. Lines beginning with # are comments.\n"
    "\n"
    "--create builds the package from files and folders instead (every file\n"
    "below a folder, in byte order of their paths, stored under the path as\n"
    "given joined with /, or with \\ after --dos-names, a leading / taken off;\n"
    "header texts the package's file name and \"trunker --create\" unless\n"
    "--text1 and --text2 give them). --exclude passes over the paths a shell\n"
    "pattern matches (at any depth, folders with their files);\n"
    "--skip-unstorable leaves out, by name, the files a package cannot hold;\n"
    "-C finds the paths from FOLDER; a package is not replaced by one of no\n"
    "entry unless --allow-empty says so. --print-script prints the build script\n"
    "it would run, to edit and run later. --from takes the files that are\n"
    "members of a zip, 7z, tar (any compression), rar, cab or ISO archive\n"
    "instead, named by their paths in it, read from it without unpacking.\n"
    "\n"
    "--update replaces each entry named as a file is (exact, else as DOS\n"
    "would), where it stands, where the file holds other bytes, and adds the\n"
    "other files at the end; --delete removes the entries each NAME selects\n"
    "(a name, a folder or a * ? pattern). Every other entry keeps its bytes;\n"
    "the package changes whole or not at all, and not where it changed while\n"
    "it was read. --dry-run says what would change.\n"
    "\n"
    "Exit status: 0 package complete, 1 the script cannot be read, 2 the\n"
    "package cannot be created, 3 the declared count was corrected, 4 the\n"
    "script ended early, 5 an input could not be read whole, 6 the package\n"
    "could not be written, 7 it would pass 4 GiB or 65,535 entries, 8 files\n"
    "left out by --skip-unstorable, 255 no script or a wrong option. With\n"
    "--update and --delete, 2 also: the package is damaged, a NAME selects\n"
    "nothing, or the package changed while it was read. See trunker(1);\n"
    "untrunker(1) lists and extracts.\n";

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
    note_console_line_open(false);
    return status;
}

int stop_on_package_failure(build_run& run)
{
    if (run.package.over_limit)
        return stop_run(run, exit_size_limit, "TRN file would pass the 4 GiB limit.");
    return stop_run(run, exit_write_failed,
                    std::string("Error writing TRN file: ") + system_reason(run.package.error) + ".");
}

int stop_on_script_failure(build_run& run)
{
    return stop_run(run, exit_script_not_opened, "Error reading script file: " + dos_text_problem(run.script) + ".");
}

// The next significant line; false at the end of the script or when reading
// it failed, which the caller tells apart by script.read_failed.
bool next_line(build_run& run, std::string_view& line)
{
    if (run.lines != nullptr) {
        if (run.next_line_index == run.lines->size())
            return false;
        line = (*run.lines)[run.next_line_index++];
        return true;
    }
    bool got = read_script_line(run.line_buffer, sizeof run.line_buffer, run.script, line);
    return got && !run.script.read_failed;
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
    note_console_line_open(false);
    return state != input_state::unreadable && read_whole;
}

// The path as the Adding line shows it: as written, byte for byte as the
// classic tool printed it, unless it holds a control byte (a name from a
// stranger's archive or folder may): then escaped as every other line
// escapes names, so that no file sends the terminal a control sequence.
std::string shown_path(std::string_view path)
{
    return holds_control_byte(path) ? printable(path) : std::string(path);
}

int add_entry(build_run& run, std::string_view line, std::uint16_t index)
{
    entry_fields fields = split_entry_line(line);
    std::fprintf(run.console, "Adding %s...", shown_path(fields.path).c_str());
    run.adding_line_open = true;

    bool empty_entry = fields.path.front() == '*';
    std::string_view name = empty_entry ? fields.path.substr(1) : fields.path;
    input_file input;
    if (run.archive != nullptr) {
        // The listing read this member whole: failing now, the archive changed since.
        if (!run.archive->open(run.archive_inputs->members[index], run.archive_inputs->sizes[index], input)) {
            input.state = input_state::unreadable;
            std::fprintf(stderr, "trunker: %s\n", run.archive->failure().c_str());
        }
    } else if (!empty_entry) {
        open_input_file(run.input_paths != nullptr ? (*run.input_paths)[index] : std::string(fields.path), input);
    }

    if (!room_for(run.package, entry_record_size(name, fields.text2, fields.text3, input.length))) {
        close_input_file(input);
        return stop_on_package_failure(run);
    }
    if (input.length >= visible_progress_size) {
        std::fflush(run.console);
        // Shown now without its end: a stop signal ends it.
        note_console_line_open(true);
    }

    run.entry_offset_table[index] = write_entry_texts(run.package, name, fields.text2, fields.text3);
    bool read_whole = write_entry_data(run.package, input, input.length, run.copy_buffer.get());
    close_input_file(input);

    if (!package_ok(run.package))
        return stop_on_package_failure(run);
    if (!complete_adding_line(run, input.state, read_whole))
        run.input_read_short = true;
    return run_goes_on;
}

// The script ended within its first four significant lines: the package
// stays as far as it was written, and one line says so.
int end_early(build_run& run)
{
    if (run.script.read_failed)
        return stop_on_script_failure(run);
    if (run.package.replacement.temporary_path.empty()) {
        std::fputs("Script file ended early: no TRN file name.\n", run.console);
        return exit_script_too_short;
    }
    if (!keep_package(run.package))
        return stop_on_package_failure(run);
    std::fputs("Script file ended early: TRN file left without its header.\n", run.console);
    return exit_script_too_short;
}

// Where the package of line 1 goes: the path as written when something is
// there, else the DOS reading of it. Empty when its folder cannot be found.
std::string package_path_for(const std::string& written)
{
    std::error_code error;
    // symlink_status looks at the link and not at its target, so a link that leads nowhere still
    // counts as something there and the path stays as written.
    if (std::filesystem::exists(std::filesystem::symlink_status(written, error)))
        return written;
    return dos_path_for_new_file(written);
}

int start_package(build_run& run, const std::string& written)
{
    std::string path = package_path_for(written);
    std::error_code error;
    // equivalent compares the files and not their spelling, so the script is recognised through a
    // link or another path too. It gives false where it cannot compare them, such as for a package
    // that does not exist yet or the empty script_path of --create.
    if (!path.empty() && std::filesystem::equivalent(run.script_path, path, error)) {
        std::fputs("Error creating TRN file: it is the build script itself.\n", run.console);
        return exit_package_not_created;
    }
    existing_file existing = path.empty() ? existing_file::none_or_package : existing_file_at(path);
    // Refused before create_package is called, so that a mistyped name does not replace some other
    // file.
    if (existing == existing_file::not_a_package) {
        std::fprintf(run.console, "Error creating TRN file: %s exists and is not a TRN file.\n", written.c_str());
        return exit_package_not_created;
    }
    errno = 0;
    replacement_start started = existing == existing_file::unreadable || path.empty()
                                    ? replacement_start::failed
                                    : create_package(run.package, path);
    if (started != replacement_start::started) {
        // Saved at once, since the output calls below may change errno.
        int failure = errno;
        // The classic line stays as it is; the reason goes to standard error.
        std::fputs("Error creating TRN file.\n", run.console);
        bool not_regular = started == replacement_start::not_regular;
        std::string why = path.empty() ? "no folder of that name is there to hold it"
                                       : open_failure_text(path, not_regular ? EINVAL : failure, "a package");
        if (not_regular && why == NOT_A_REGULAR_FILE)
            why += ", and only a package is replaced";
        std::fprintf(stderr, "trunker: %s: %s\n", printable(written).c_str(), why.c_str());
        return exit_package_not_created;
    }
    return run_goes_on;
}

// A header text of --create: the one given, else one that a build script
// can carry, so that untrunker script rebuilds the package: the package's
// file name and "trunker --create".
std::string header_text(const trunker_command_line& line, int which)
{
    // The flags are asked and not the strings, so that a text given as empty is still taken as
    // given.
    if (which == 1 && line.text1_given)
        return line.text1;
    if (which == 2 && line.text2_given)
        return line.text2;
    if (which == 2)
        return "trunker --create";
    // For "out/a.trn" the text is "a.trn". A name that a script line cannot carry gives way to a
    // fixed text instead.
    std::string name = std::filesystem::path(line.package_as_given.empty() ? line.package : line.package_as_given)
                           .filename()
                           .string();
    return whole_line_problem(name, false) == nullptr ? name : "TRN package";
}

// The script lines of --create: the package, the count, the header texts
// and one line per input, the files given or the members of the archive
// of --from. False, with the refusals printed, when an input cannot be
// stored.
bool lines_from_paths(const trunker_command_line& line, std::FILE* console, std::vector<std::string>& lines,
                      archive_listing& listed)
{
    // Refers into listed, so it shows the result of either branch below, also after listed is
    // assigned as a whole.
    input_listing& inputs = listed.listing;
    if (line.archive.empty())
        inputs = list_inputs(line.paths, {line.dos_names, line.excludes}, line.package);
    else
        listed = list_archive(line.archive, {line.dos_names, line.excludes});
    // Failures end the run whatever the options are, while refusals can be passed over with
    // --skip-unstorable. Each list is printed in full before the run stops, so the user sees all
    // of its entries at once.
    for (const std::string& failure : inputs.failures)
        std::fprintf(console, "Cannot store %s.\n", failure.c_str());
    if (!inputs.failures.empty())
        return false;
    for (const input_refusal& refusal : inputs.refusals) {
        if (line.skip_unstorable)
            std::fprintf(stderr, "trunker: leaving out %s\n", refusal.text.c_str());
        else
            std::fprintf(console, "Cannot store %s.\n", refusal.text.c_str());
    }
    if (!inputs.refusals.empty() && !line.skip_unstorable) {
        std::fprintf(console, "No %s was written: --skip-unstorable leaves out what a package cannot hold.\n",
                     line.mode == trunker_mode::print_script ? "script" : "package");
        return false;
    }
    for (const std::string& name : inputs.left_out)
        std::fprintf(console, "Leaving out %s: it is the package itself.\n", name.c_str());
    say_repeated_names(console, listed);
    if (inputs.root_taken_off)
        std::fputs("Storing names without their leading /.\n", console);
    // The order build_package reads them in. Four lines come before the entries, so entry 0 is
    // lines[4] and goes with inputs.paths[0]; leaving out or reordering a name in only one of the
    // two lists would store files under wrong names.
    lines = {line.package, std::to_string(inputs.names.size()), header_text(line, 1), header_text(line, 2)};
    lines.insert(lines.end(), inputs.names.begin(), inputs.names.end());
    return true;
}

// --print-script: the lines as a build script, when a script can carry them.
int print_script(const trunker_command_line& line, std::FILE* console)
{
    std::vector<std::string> lines;
    archive_listing listed;
    if (!lines_from_paths(line, console, lines, listed))
        return exit_package_not_created;
    if (listed.listing.root_taken_off) {
        // A script names each file by the name it stores.
        std::fputs("Cannot print the script: a path begins at /, and a script names each file by its stored name; "
                   "give the paths from a folder, with -C FOLDER.\n",
                   console);
        return exit_package_not_created;
    }
    const char* names[] = {"the package name", nullptr, "header text 1", "header text 2"};
    for (std::size_t k : {0, 2, 3}) {
        if (const char* problem = whole_line_problem(lines[k], k == 0)) {
            std::fprintf(console, "Cannot print the script: %s %s%s.\n", names[k], problem,
                         k == 0 ? "" : " (give one with --text1 or --text2)");
            return exit_package_not_created;
        }
    }
    use_binary_mode(console);  // the script's bytes, CR LF or not, as they are
    for (const std::string& text : lines)
        std::fputs(script_line(text).c_str(), console);
    return exit_completed;
}

// Why the first line of a script file shows it is no build script, or "":
// a control byte, which no file name holds, and which the first bytes of a
// package, a fix kit or a program hold (bytes of 0x80 and up are code page
// 437 names, and stay).
std::string not_a_script_problem(const dos_text& script, std::string_view first_line, const std::string& path)
{
    if (!script.line_held_zero && !holds_control_byte(first_line))
        return "";
    std::string_view start(reinterpret_cast<const char*>(script.start), script.start_size);
    if (begins_with_signature(script.start, script.start_size))
        return "it is a TRN package (or a fix kit), not a build script: untrunker list " + path +
               " shows what it holds";
    if (start.compare(0, 4, "\x7F" "ELF") == 0 || start.compare(0, 2, "MZ") == 0)
        return "it is a program, not a build script";
    return "its first line holds control bytes, which no file name holds: it is no build script";
}

int build_package(build_run& run)
{
    std::string_view line;
    if (!next_line(run, line))
        return end_early(run);
    if (run.lines == nullptr) {
        std::string problem = not_a_script_problem(run.script, line, printable(run.script_path));
        if (!problem.empty()) {
            std::fputs("Error reading script file: it is not a build script.\n", run.console);
            std::fprintf(stderr, "trunker: %s: %s; nothing was made\n", printable(run.script_path).c_str(),
                         problem.c_str());
            return exit_script_not_opened;
        }
    }
    int started = start_package(run, std::string(line));
    if (started != run_goes_on)
        return started;
    if (!next_line(run, line))
        return end_early(run);
    std::uint16_t declared = parse_declared_count(line);
    run.entry_offset_table.assign(declared, 0);
    start_data_area(run.package, declared, run.header);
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
    if (run.script.read_failed)
        return stop_on_script_failure(run);

    bool count_right = stored == declared && !extra_line;
    if (!count_right) {
        std::fputs("Number of files specified in script is not correct.\n", run.console);
        run.header.entry_count = stored;
    }
    run.entry_offset_table.resize(stored);
    write_header_and_table(run.package, run.header, run.entry_offset_table);
    if (!keep_package(run.package))
        return stop_on_package_failure(run);
    if (run.input_read_short)
        return exit_input_read_short;
    return count_right ? exit_completed : exit_count_corrected;
}


// -C FOLDER: the paths are found from FOLDER, as tar finds them; the
// package stays where it was named from the folder the run began in.
bool enter_folder(trunker_command_line& line, std::FILE* console)
{
    std::error_code error;
    // Has to come before current_path, because absolute() starts from the current folder. Run in
    // /work with -C src, the package "out.trn" stays /work/out.trn, while the paths are found in
    // /work/src.
    std::filesystem::path package = std::filesystem::absolute(line.package, error);
    if (!error)
        std::filesystem::current_path(line.folder, error);
    // Holds the failure of either call: when absolute() fails, the folder is not changed at all.
    if (error) {
        std::fprintf(console, "Cannot enter %s: %s.\n", printable(line.folder).c_str(), error.message().c_str());
        return false;
    }
    // Keeps the user's spelling before the absolute path replaces it; header_text prefers it.
    line.package_as_given = line.package;
    line.package = package.string();
    return true;
}

} // namespace

int run_trunker(int argc, const char* const argv[], std::FILE* console)
{
    trunker_command_line line = parse_trunker_command_line(argc, argv);
    if (!line.folder.empty() && !enter_folder(line, console))
        return exit_package_not_created;
    if (line.mode == trunker_mode::print_script)
        return print_script(line, console);
    write_banner(console);
    switch (line.mode) {
    case trunker_mode::help:
        std::fputs(usage_line, console);
        std::fputs(create_usage, console);
        std::fputs(help_text, console);
        return exit_completed;
    case trunker_mode::version:
        std::fputs(("trunker 1.0\n" + built_with_line({{"libarchive", archive_input_library_version()}})).c_str(), console);
        return exit_completed;
    case trunker_mode::wrong:
        std::fprintf(console, "%s\n", line.wrong.c_str());
        std::fputs(usage_line, console);
        std::fputs(create_usage, console);
        return exit_no_argument;
    case trunker_mode::no_argument:
        std::fputs(usage_line, console);
        return exit_no_argument;
    case trunker_mode::build:
    case trunker_mode::create:
    case trunker_mode::print_script:
    case trunker_mode::update:
    case trunker_mode::delete_entries:
        break;
    }
    if (line.mode == trunker_mode::update || line.mode == trunker_mode::delete_entries)
        return change_package(line, console);
    build_run run;
    run.console = console;
    std::vector<std::string> lines;
    if (line.mode == trunker_mode::create) {
        archive_listing listed;
        if (!lines_from_paths(line, console, lines, listed))
            return exit_package_not_created;
        const input_listing& inputs = listed.listing;
        std::string shown = printable(line.package_as_given.empty() ? line.package : line.package_as_given);
        std::error_code error;
        if (inputs.names.empty() && !line.allow_empty &&
            std::filesystem::exists(std::filesystem::symlink_status(line.package, error))) {
            std::fprintf(console, "Cannot replace %s with an empty package: nothing was found to store; "
                                  "--allow-empty replaces it anyway.\n",
                         shown.c_str());
            return exit_package_not_created;
        }
        archive_members members(line.archive);
        run.lines = &lines;
        run.input_paths = &inputs.paths;
        if (!line.archive.empty()) {
            run.archive = &members;
            run.archive_inputs = &listed;
        }
        run.copy_buffer = make_page_buffer(COPY_BUFFER_SIZE);
        int status = build_package(run);
        discard_package(run.package);  // nothing left to remove once kept
        if (status == exit_completed || status == exit_input_read_short)
            std::fprintf(console, "TRN file %s: %s.\n", shown.c_str(),
                         counted(inputs.names.size(), "entry", "entries").c_str());
        if (status == exit_completed && !inputs.refusals.empty()) {
            std::fprintf(console, "Left out %s that a package cannot hold (named on standard error).\n",
                         refusals_by_kind(inputs.refusals).c_str());
            status = exit_files_left_out;
        }
        return status;
    }
    run.script_path = line.script;
    errno = 0;
    if (!open_dos_text(run.script, line.script.c_str())) {
        int error = errno;
        std::fputs("Error opening script file.\n", console);
        std::fprintf(stderr, "trunker: %s: %s\n", printable(line.script).c_str(),
                     open_failure_text(line.script, error, "a script").c_str());
        return exit_script_not_opened;
    }
    run.copy_buffer = make_page_buffer(COPY_BUFFER_SIZE);
    int status = build_package(run);
    discard_package(run.package);  // nothing left to remove once kept
    close_dos_text(run.script);  // read-only: nothing is lost when this fails
    return status;
}
