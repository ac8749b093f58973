// Fuzzes a whole patch run in-process over a fuzzed patch script and a few
// small targets, and checks it against a model of the run: the same report
// line by line, the same exit status, and every target holding exactly the
// bytes its CHA lines wrote, with no other byte changed.
//
// Scripts whose FILE lines name anything but the harness's own files, or that
// write far past their ends, are rejected before the run, so a run only ever
// touches the scratch directory.
#include "command_parser.h"
#include "fuzz_scratch.h"
#include "patch_run.h"
#include "patch_script.h"
#include "printable.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Bounds how far a change line can grow a target, and so the size of the files and of the model's
// strings.
constexpr std::int32_t largest_change_offset = 4096;

// Owns its strings, because read_commands reuses one line buffer for the whole script.
struct model_command {
    command_kind kind;
    std::string command;
    std::string path;
    std::string offset_text;
    std::int32_t offset;
    std::string bytes;
};

// Byte i is i * 37 + 11 modulo 256, so byte 0 is 11 and byte 7 is 14 (270 - 256). As 37 is odd,
// the 64 bytes of t1 all differ, and a byte read or written at the wrong offset shows.
std::string pattern(std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i * 37 + 11);
    return bytes;
}

const std::map<std::string, std::string>& initial_targets()
{
    static const std::map<std::string, std::string> targets = {{"t1", pattern(64)}, {"t2", "ABCDEFGHIJ"}};
    return targets;
}

// Besides the targets, this lets through names that cannot be opened as files: one that does not
// exist, a directory and the empty name. They exercise the failed open.
bool is_allowed_path(const std::string& path)
{
    return initial_targets().count(path) > 0 || path == "missing" || path == "sub" || path.empty();
}

// The script as the run will see it, through the same reader and parser.
bool read_commands(std::vector<model_command>& commands, bool& wide_text)
{
    dos_text script;
    if (!open_dos_text(script, "script"))
        return false;
    wide_text = script.wide_text;
    char line[PATCH_LINE_BUFFER_SIZE];
    bool allowed = true;
    while (allowed && read_dos_line(script, line, sizeof line) > 0) {
        patch_command parsed = parse_command_line(line);
        if (parsed.kind == command_kind::skipped)
            continue;
        model_command command{parsed.kind,         std::string(parsed.command), std::string(parsed.path),
                              std::string(parsed.offset_text), parsed.offset,   std::string(parsed.bytes)};
        if (command.kind == command_kind::file && !is_allowed_path(command.path))
            allowed = false;
        // Only change lines are bounded, since a comparison past the end fails without growing the
        // file.
        if (command.kind == command_kind::change && command.offset > largest_change_offset)
            allowed = false;
        commands.push_back(command);
    }
    close_dos_text(script);
    return allowed;
}

struct model_run {
    std::map<std::string, std::string> files = initial_targets();
    std::string report;
    std::string target;  // empty: none open
    int status = 0;
};

// Clearing the target makes run_model pass over the lines up to the next FILE line. The status
// stays as it was, so a failed target alone still ends in status 0.
void model_fail(model_run& run, const std::string& message)
{
    run.report += message + "\n";
    run.target.clear();
}

// Plays one line against the open target byte by byte, so what a line wrote or matched before a
// failure stands.
void model_bytes(model_run& run, const model_command& command)
{
    if (command.offset < 0) {
        model_fail(run, "Negative offset " + command.offset_text + ".");
        return;
    }
    // The target is one of the initial names here, so the lookup never adds a file.
    std::string& file = run.files[run.target];
    unsigned char bytes[PATCH_LINE_BUFFER_SIZE];
    std::size_t count = decode_byte_string(command.bytes, bytes);
    for (std::size_t k = 0; k < count; ++k) {
        // Widened before adding, as a comparison's offset may lie near the top of the 32-bit
        // range.
        std::uint64_t at = static_cast<std::uint64_t>(command.offset) + k;
        if (command.kind == command_kind::change) {
            // Growth fills the gap with zeros: one byte changed at offset 12 of the 10-byte t2
            // makes it 13 bytes long, with zeros at 10 and 11.
            if (at >= file.size())
                file.resize(at + 1, '\0');
            file[at] = static_cast<char>(bytes[k]);
            continue;
        }
        if (at >= file.size()) {
            model_fail(run, "File too short.");
            return;
        }
        // Unsigned, so that %02x prints two digits; a negative char would be sign-extended to
        // eight.
        auto found = static_cast<unsigned char>(file[at]);
        if (found != bytes[k]) {
            char message[80];
            std::snprintf(message, sizeof message, "Mismatch at offset %08llx: expected %02x, was %02x.",
                          static_cast<unsigned long long>(at), bytes[k], found);
            model_fail(run, message);
            return;
        }
    }
}

model_run run_model(const std::vector<model_command>& commands)
{
    model_run run;
    for (const model_command& command : commands) {
        // An unknown command ends the whole run at once: an open target gets no success line, but
        // keeps the bytes already changed.
        if (command.kind == command_kind::unknown) {
            run.report += "Unknown command: " + printable(command.command) + "\n";  // escaped, as printed
            run.status = 2;
            return run;
        }
        if (command.kind == command_kind::file) {
            // A target still open when the next FILE line or the end of the script comes has met
            // no failure, so it counts as patched.
            if (!run.target.empty())
                run.report += "File successfully patched.\n";
            run.report += command.path + "... ";
            run.target = initial_targets().count(command.path) ? command.path : "";
            if (run.target.empty())
                run.report += "File cannot be opened.\n";
        } else if (!run.target.empty()) {
            // Reached only with a target open; lines before the first FILE line or after a failure
            // have no effect and no report.
            model_bytes(run, command);
        }
    }
    if (!run.target.empty())
        run.report += "File successfully patched.\n";
    return run;
}

} // namespace

// Filters the script, predicts the outcome with run_model, then runs the real patch on fresh
// targets and compares status, report and files in turn.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = false;
    if (!ready) {
        enter_fuzz_scratch("patch-fuzz-");
        std::filesystem::create_directories("sub");
        ready = true;
    }
    put_file("script", std::string(reinterpret_cast<const char*>(data), size));
    std::vector<model_command> commands;
    bool wide_text = false;
    // To libFuzzer, -1 means that the input is not to be added to the corpus.
    if (!read_commands(commands, wide_text))
        return -1;
    // Written anew for each input, since the run before may have changed them.
    for (const auto& [name, bytes] : initial_targets())
        put_file(name, bytes);
    model_run expected = run_model(commands);
    // A fresh model_run holds the initial targets, so the comparison below also demands that such
    // a script changes nothing.
    if (wide_text) {
        // A UTF-16 script is not read at all.
        expected = model_run();
        expected.report = "Script file cannot be read: UTF-16 text; the script must be 8-bit text.\n";
        expected.status = 3;
    }

    std::FILE* console = std::tmpfile();
    if (console == nullptr)
        fuzz_failure("no console file");
    const char* const argv[] = {"patch", "script"};
    int status = run_patch(2, argv, console);
    std::string report = console_text(console);
    std::fclose(console);

    if (status != expected.status)
        fuzz_failure("status " + std::to_string(status) + ", model " + std::to_string(expected.status));
    if (report != expected.report)
        fuzz_failure("report\n" + report + "model\n" + expected.report);
    // Compared whatever the status, so that changes made before a failure are checked too.
    for (const auto& [name, bytes] : expected.files)
        if (file_bytes(name) != bytes)
            fuzz_failure("target " + name + " differs from the model");
    // Opening a target that does not exist must fail, not create it.
    if (std::filesystem::exists("missing"))
        fuzz_failure("a target was created");
    return 0;
}
