#include "patchscript_run.h"

#include "patchscript_commands.h"
#include "patchscript_exit_status.h"
#include "printable.h"
#include "replace_file.h"
#include "verb_help.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const general_help = "patchscript makes, checks and undoes the patch scripts that patch runs.\n";

const verb_help verb_helps[] = {
    {"make", "make [--name PATH] [-o FILE] ORIGINAL MODIFIED\nmake [-o FILE] ORIGDIR MODDIR",
     "prints the script that turns ORIGINAL into MODIFIED: a comment\n"
     "header with sizes and SHA-256 digests, FILE, every VER line,\n"
     "then the CHA lines; given two folders, a section per changed\n"
     "file. --name PATH writes PATH on the FILE line\n"},
    {"check", "check [--skip-identity] SCRIPT",
     "a dry run: for each FILE section, applies, already applied,\n"
     "partly applied, not the file the script was made for, does\n"
     "not apply (and why) or cannot be opened; nothing changes\n"},
    {"import", "import [--name PATH] [-o FILE] PATCH ORIGINAL",
     "prints the script of an IPS or BPS patch (told by its first\n"
     "bytes) as make writes it: VER lines of the original's bytes\n"
     "under every change, then the CHA lines; a BPS patch's CRC-32\n"
     "of the original is checked first, of the result after\n"},
    {"export", "export [-o FILE] SCRIPT --ips [ORIGINAL]\nexport [-o FILE] SCRIPT --bps ORIGINAL",
     "writes the changes of a script of one target as an IPS patch,\n"
     "or as a BPS patch over ORIGINAL (its VER lines must hold there);\n"
     "IPS needs ORIGINAL only for a change at offset 454F46\n"},
    {"apply", "apply [--skip-identity] SCRIPT",
     "checks every target as check does, then patches each that\n"
     "applies (or finishes one left partly applied) whole, or puts\n"
     "it back as it was; Ctrl-C waits for the target at hand\n"},
    {"reverse", "reverse [-o FILE] SCRIPT",
     "prints the script that undoes SCRIPT: before it is applied,\n"
     "from the targets; after, from the script's own VER lines\n"},
};
constexpr std::size_t verb_count = sizeof verb_helps / sizeof verb_helps[0];

const char* const status_help =
    "Where make's header records the original's and the result's size and\n"
    "SHA-256, check and apply compare the target with them first;\n"
    "--skip-identity leaves that to the VER lines alone.\n"
    "\n"
    "make, import, export and reverse print their result, or with -o FILE\n"
    "write it to FILE: beside it first, renamed in only once whole, so a\n"
    "verb that fails leaves FILE as it was.\n"
    "\n"
    "Exit status: 0 success (check: every target applies; apply: every target\n"
    "patched), 1 a script that cannot be made, a target that does not apply,\n"
    "is not the file, is already applied or has no undo, or a script with an\n"
    "unknown command, 2 a wrong command line, 3 a file or script that cannot\n"
    "be read or written, or output that cannot be written.\n";

// patchscript --help, or VERB --help for that verb alone.
void print_help(std::FILE* out, const std::string& verb)
{
    const verb_help* only = find_verb_help(verb_helps, verb_count, verb.c_str());
    print_verb_usage(out, "patchscript", verb_helps, verb_count, only);
    std::fputs("\n", out);
    if (only == nullptr) {
        std::fputs(general_help, out);
        std::fputs("\n", out);
    }
    for (const verb_help& help : verb_helps)
        if (only == nullptr || only == &help)
            print_verb_lines(out, help);
    std::fputs("\n", out);
    std::fputs(status_help, out);
}

struct command_line {
    std::string verb;
    std::vector<std::string> operands;
    std::string name;
    bool has_name = false;
    std::string output;  // -o FILE
    bool has_output = false;
    bool skip_identity = false;
    bool ips = false;
    bool bps = false;
    bool help = false;
    bool version = false;
    std::string wrong;
};

command_line parse_command_line(int argc, const char* const argv[])
{
    command_line line;
    bool options_end = false;
    for (int k = 1; k < argc; ++k) {
        std::string word = argv[k];
        if (!options_end && word == "--") {
            options_end = true;
        } else if (!options_end && word == "--name") {
            if (k + 1 == argc)
                line.wrong = "--name needs a path";
            else
                line.name = argv[++k];
            line.has_name = true;
        } else if (!options_end && (word == "-o" || word == "--output")) {
            if (k + 1 == argc)
                line.wrong = word + " needs a file";
            else
                line.output = argv[++k];
            line.has_output = true;
        } else if (!options_end && word.size() > 1 && word[0] == '-') {
            if (word == "--help" || word == "-h")
                line.help = true;
            else if (word == "--skip-identity")
                line.skip_identity = true;
            else if (word == "--ips")
                line.ips = true;
            else if (word == "--bps")
                line.bps = true;
            else if (word == "--version")
                line.version = true;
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

std::string misfit(const command_line& line)
{
    if (find_verb_help(verb_helps, verb_count, line.verb.c_str()) == nullptr)
        return line.verb.empty() ? "no verb given" : "unknown verb " + line.verb;
    if ((line.ips || line.bps) && line.verb != "export")
        return "--ips and --bps are for export";
    if (line.verb == "export" && line.ips == line.bps)
        return "export takes --ips, or --bps and the original";
    std::size_t wanted = line.verb == "make" || line.verb == "import" || line.bps ? 2 : 1;
    if (line.ips && line.operands.size() == 2)
        wanted = 2;  // the original, for the byte before a record at the footer's offset
    if (line.operands.size() != wanted)
        return line.verb == "import" ? "import takes the patch and the original"
               : line.bps            ? "export --bps takes the script and the original"
                                     : line.verb + " takes " + (wanted == 2 ? "two operands" : "one script");
    if (line.has_name && line.verb != "make" && line.verb != "import")
        return "--name is for make and import";
    if (line.skip_identity && line.verb != "check" && line.verb != "apply")
        return "--skip-identity is for check and apply";
    if (line.has_name && line.name.empty())
        return "--name needs a path";
    if (line.has_output && line.verb != "make" && line.verb != "import" && line.verb != "export" &&
        line.verb != "reverse")
        return "-o is for make, import, export and reverse";
    if (line.has_output && line.output.empty())
        return "-o needs a file";
    return "";
}

int run_verb(const std::string& verb, const command_context& context)
{
    if (verb == "make")
        return make_script(context);
    if (verb == "check")
        return check_script(context);
    if (verb == "apply")
        return apply_script(context);
    if (verb == "import")
        return import_patch(context);
    if (verb == "export")
        return export_script(context);
    return reverse_script(context);
}

int output_failure(const command_context& context, const std::string& path, int error)
{
    std::fprintf(context.err, "patchscript: %s: cannot be written: %s\n", printable(path).c_str(),
                 std::strerror(error != 0 ? error : EIO));
    return exit_io_failed;
}

// -o FILE: the verb writes beside FILE, and what it wrote gets FILE's name
// only where the verb succeeded and every byte reached the disk; else FILE
// stays as it was and nothing is left beside it.
int run_verb_into_file(const std::string& verb, command_context context, const std::string& path)
{
    file_replacement replacement;
    errno = 0;
    replacement_start started = begin_replacement(path, replacement);
    if (started == replacement_start::not_regular) {
        std::fprintf(context.err, "patchscript: %s: is not a regular file, and is not replaced\n",
                     printable(path).c_str());
        return exit_io_failed;
    }
    std::FILE* stream = started == replacement_start::started ? replacement_stream(replacement) : nullptr;
    if (stream == nullptr) {
        int error = errno;
        abandon_replacement(replacement);
        return output_failure(context, path, error);
    }
    context.out = stream;
    int status = run_verb(verb, context);
    errno = 0;
    bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    int error = errno;
    if (std::fclose(stream) != 0 && written) {
        written = false;
        error = errno;
    }
    if (status != exit_success) {
        abandon_replacement(replacement);
        return status;
    }
    if (!written) {
        abandon_replacement(replacement);
        return output_failure(context, path, error);
    }
    if (!commit_replacement(replacement))
        return output_failure(context, path, errno);
    return exit_success;
}

} // namespace

int run_patchscript(int argc, const char* const argv[], std::FILE* out, std::FILE* err)
{
    command_line line = parse_command_line(argc, argv);
    if (line.help) {
        print_help(out, line.verb);
        return exit_success;
    }
    if (line.version) {
        std::fputs("patchscript 1.0\n", out);
        return exit_success;
    }
    std::string wrong = !line.wrong.empty() ? line.wrong : misfit(line);
    if (!wrong.empty()) {
        std::fprintf(err, "patchscript: %s\n", wrong.c_str());
        print_verb_usage(err, "patchscript", verb_helps, verb_count,
                         find_verb_help(verb_helps, verb_count, line.verb.c_str()));
        return exit_usage;
    }
    command_context context;
    context.out = out;
    context.err = err;
    context.first = line.operands[0];
    if (line.operands.size() > 1)
        context.second = line.operands[1];
    context.name = line.name;
    context.skip_identity = line.skip_identity;
    context.bps = line.bps;
    if (!line.has_output || line.output == "-")
        return run_verb(line.verb, context);
    return run_verb_into_file(line.verb, context, line.output);
}
