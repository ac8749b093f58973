#include "untrunker_run.h"

#include "commands.h"
#include "exit_status.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const usage_text =
    "Usage: untrunker list [--json] PACKAGE\n"
    "       untrunker test PACKAGE\n"
    "       untrunker extract [--force] PACKAGE [FOLDER]\n"
    "       untrunker script PACKAGE\n";

const char* const help_text =
    "untrunker opens TRN packages back up.\n"
    "\n"
    "  list     the declared count, the header texts and one line per entry\n"
    "           (index, data size, offset, name, second and third texts);\n"
    "           --json prints JSON Lines instead\n"
    "  test     checks every rule of the package layout; exit 0 only for a\n"
    "           sound package\n"
    "  extract  writes each entry's data to a file below FOLDER (default: the\n"
    "           current folder), named by its stored name; --force replaces\n"
    "           existing files\n"
    "  script   prints the build script that makes trunker, run in the folder\n"
    "           extract filled, write PACKAGE again byte for byte\n"
    "\n"
    "Exit status: 0 success, 1 a damaged package or a refused entry, 2 a wrong\n"
    "command line, 3 a file that cannot be read or written.\n";

struct command_line {
    std::string verb;
    std::vector<std::string> operands;
    bool json = false;
    bool force = false;
    bool help = false;
    bool version = false;
    std::string wrong;  // what is wrong with it, empty when nothing
};

command_line parse_command_line(int argc, const char* const argv[])
{
    command_line line;
    bool options_end = false;
    for (int k = 1; k < argc; ++k) {
        std::string word = argv[k];
        if (!options_end && word == "--") {
            options_end = true;
        } else if (!options_end && word.size() > 1 && word[0] == '-') {
            if (word == "--help" || word == "-h")
                line.help = true;
            else if (word == "--version")
                line.version = true;
            else if (word == "--json")
                line.json = true;
            else if (word == "--force" || word == "-f")
                line.force = true;
            else
                line.wrong = "unknown option " + word;
        } else if (line.verb.empty()) {
            line.verb = word;
        } else {
            line.operands.push_back(word);
        }
    }
    return line;
}

// Why the operands and options do not fit the verb, or "".
std::string misfit(const command_line& line)
{
    if (line.verb != "list" && line.verb != "test" && line.verb != "extract" && line.verb != "script")
        return line.verb.empty() ? "no verb given" : "unknown verb " + line.verb;
    std::size_t most = line.verb == "extract" ? 2 : 1;
    if (line.operands.empty() || line.operands.size() > most)
        return line.operands.empty() ? "no package given" : "too many operands";
    if (line.json && line.verb != "list")
        return "--json is for list";
    if (line.force && line.verb != "extract")
        return "--force is for extract";
    return "";
}

} // namespace

int run_untrunker(int argc, const char* const argv[], std::FILE* out, std::FILE* err)
{
    command_line line = parse_command_line(argc, argv);
    if (line.help) {
        std::fputs(usage_text, out);
        std::fputs("\n", out);
        std::fputs(help_text, out);
        return exit_success;
    }
    if (line.version) {
        std::fputs("untrunker 1.0\n", out);
        return exit_success;
    }
    std::string wrong = !line.wrong.empty() ? line.wrong : misfit(line);
    if (!wrong.empty()) {
        std::fprintf(err, "untrunker: %s\n%s", wrong.c_str(), usage_text);
        return exit_usage;
    }
    command_context context;
    context.out = out;
    context.err = err;
    context.package_path = line.operands[0];
    context.json = line.json;
    context.force = line.force;
    if (line.operands.size() > 1)
        context.folder = line.operands[1];
    if (line.verb == "list")
        return list_package(context);
    if (line.verb == "test")
        return test_package(context);
    if (line.verb == "extract")
        return extract_package(context);
    return write_rebuild_script(context);
}
