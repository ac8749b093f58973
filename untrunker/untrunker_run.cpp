#include "untrunker_run.h"

#include "untrunker_commands.h"
#include "untrunker_exit_status.h"
#include "named_digest.h"
#include "printable.h"
#include "verb_help.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const general_help =
    "untrunker opens TRN packages back up. PACKAGE - reads standard input\n"
    "(list, test, extract, cat, sums).\n";

const char* const name_help =
    "A NAME matches a stored name exactly, or else as DOS would: with \\ and /\n"
    "alike, then without regard to letter case, never guessing between two.\n"
    "A NAME that is a folder of the package selects every entry below it. A\n"
    "NAME with * or ? is a pattern, matched as DOS would: * any run of\n"
    "characters within one folder name, ? one character; it selects what it\n"
    "matches and every entry below a folder it matches. Quote patterns.\n";

const char* const status_help =
    "Exit status: 0 success, 1 a damaged package, a refused entry, a NAME that\n"
    "matches nothing or packages that differ, 2 a wrong command line, 3 a file\n"
    "that cannot be read or written.\n";

struct command_line {
    std::string verb;
    std::vector<std::string> operands;
    bool json = false;
    bool names_only = false;
    std::string folder;       // -C FOLDER
    bool folder_given = false;
    std::string algorithm;    // --algorithm NAME
    bool force = false;
    bool keep = false;
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    std::string wrong;  // what is wrong with it, empty when nothing
};

// Sets the flag an option names; false for an option there is none of.
bool take_option(command_line& line, const std::string& word)
{
    struct option {
        const char* long_name;
        const char* short_name;
        bool command_line::*flag;
    };
    static const option options[] = {
        {"--help", "-h", &command_line::help},       {"--version", nullptr, &command_line::version},
        {"--json", nullptr, &command_line::json},     {"--force", "-f", &command_line::force},
        {"--keep", "-k", &command_line::keep},        {"--quiet", "-q", &command_line::quiet},
        {"--verbose", "-v", &command_line::verbose}, {"--names", nullptr, &command_line::names_only},
    };
    for (const option& candidate : options) {
        if (word == candidate.long_name || (candidate.short_name != nullptr && word == candidate.short_name)) {
            line.*candidate.flag = true;
            return true;
        }
    }
    return false;
}

command_line parse_command_line(int argc, const char* const argv[])
{
    command_line line;
    bool options_end = false;
    for (int k = 1; k < argc; ++k) {
        std::string word = argv[k];
        if (!options_end && word == "--") {
            options_end = true;
        } else if (!options_end && (word == "-C" || word == "--algorithm")) {
            if (k + 1 == argc) {
                line.wrong = word == "-C" ? "-C needs a folder" : "--algorithm needs crc32, md5, sha1 or sha256";
                break;
            }
            if (word == "-C") {
                line.folder = argv[++k];
                line.folder_given = true;
            } else {
                line.algorithm = argv[++k];
            }
        } else if (!options_end && word.compare(0, 12, "--algorithm=") == 0) {
            line.algorithm = word.substr(12);
        } else if (!options_end && word.size() > 1 && word[0] == '-') {
            if (!take_option(line, word))
                line.wrong = "unknown option " + printable(word);
        } else if (line.verb.empty()) {
            line.verb = word;
        } else {
            line.operands.push_back(word);
        }
    }
    return line;
}

// A verb's operands and function; its name and help are in verb_helps, in
// the same order.
struct verb_rule {
    std::size_t fewest;  // operands
    std::size_t most;
    bool reads_standard_input;
    int (*run)(const command_context& context);
};

const verb_rule verb_rules[] = {
    {1, SIZE_MAX, true, list_package},   // list
    {1, 1, true, test_package},          // test
    {1, SIZE_MAX, true, extract_package}, // extract
    {2, SIZE_MAX, true, cat_entries},    // cat
    {1, SIZE_MAX, true, print_sums},     // sums
    {2, 2, false, diff_packages},        // diff
    {1, 1, false, write_rebuild_script}, // script
};

// In the order of verb_rules.
const verb_help verb_helps[] = {
    {"list", "list [--json | --names] PACKAGE [NAME...]",
     "the declared count, the header texts and one line per entry\n"
     "(index, data size, offset, name, second and third texts), or per\n"
     "entry the NAMEs select; --json prints JSON Lines instead, --names\n"
     "the names alone, one a line\n"},
    {"test", "test PACKAGE",
     "checks every rule of the package layout; exit 0 only for an\n"
     "intact package\n"},
    {"extract", "extract [--force | --keep] [--quiet | --verbose] PACKAGE [FOLDER [NAME...]]\n"
                "extract [options] -C FOLDER PACKAGE [NAME...]",
     "writes each entry's data (or the NAMEs') to a file below FOLDER\n"
     "(default: the current folder), named by its stored name;\n"
     "--force replaces existing files, --keep skips them, --quiet\n"
     "prints only errors, --verbose every refusal. A FOLDER that is\n"
     "no folder but names an entry is refused: give . first\n"},
    {"cat", "cat PACKAGE NAME...", "the data of the NAMEd entries to standard output\n"},
    {"sums", "sums [--algorithm crc32|md5|sha1|sha256] PACKAGE [NAME...]",
     "a sha256sum line per file extract writes (or of the NAMEs), for\n"
     "sha256sum -c in the folder extract filled; md5sum or sha1sum lines\n"
     "with md5 or sha1, SFV lines (NAME CRC, as rhash --crc32) with\n"
     "crc32; what extract leaves out is reported\n"},
    {"diff", "diff PACKAGE_A PACKAGE_B",
     "the entries added, removed or changed from A to B, then the\n"
     "header texts and declared counts that differ\n"},
    {"script", "script PACKAGE",
     "prints the build script that makes trunker, run in the folder\n"
     "extract filled, write PACKAGE again byte for byte\n"},
};
constexpr std::size_t verb_count = sizeof verb_rules / sizeof verb_rules[0];
static_assert(sizeof verb_helps / sizeof verb_helps[0] == verb_count, "every verb has its help");

const verb_rule* rule_of(const std::string& verb)
{
    const verb_help* help = find_verb_help(verb_helps, verb_count, verb.c_str());
    return help == nullptr ? nullptr : &verb_rules[help - verb_helps];
}

// untrunker --help, or VERB --help for that verb alone.
void print_help(std::FILE* out, const std::string& verb)
{
    const verb_help* only = find_verb_help(verb_helps, verb_count, verb.c_str());
    const verb_rule* rule = rule_of(verb);
    print_verb_usage(out, "untrunker", verb_helps, verb_count, only);
    std::fputs("\n", out);
    if (rule == nullptr || rule->reads_standard_input)
        std::fputs(rule == nullptr ? general_help : "PACKAGE - reads standard input.\n", out);
    std::fputs("\n", out);
    for (const verb_help& help : verb_helps)
        if (only == nullptr || only == &help)
            print_verb_lines(out, help);
    std::fputs("\n", out);
    if (rule == nullptr || rule->most > 2) {
        std::fputs(name_help, out);
        std::fputs("\n", out);
    }
    std::fputs(status_help, out);
}

// Why the operands and options do not fit the verb, or "".
std::string misfit(const command_line& line)
{
    const verb_rule* rule = rule_of(line.verb);
    if (rule == nullptr)
        return line.verb.empty() ? "no verb given" : "unknown verb " + printable(line.verb);
    if (line.operands.empty())
        return "no package given";
    if (line.operands.size() < rule->fewest)
        return line.verb == "cat" ? "cat takes the names of the entries to print" : "diff takes two packages";
    if (line.operands.size() > rule->most)
        return "too many operands";
    if ((line.json || line.names_only) && line.verb != "list")
        return "--json and --names are for list";
    if (line.json && line.names_only)
        return "--json and --names: give one";
    if (line.folder_given && line.verb != "extract")
        return "-C is for extract";
    digest_kind kind;
    if (!line.algorithm.empty() && line.verb != "sums")
        return "--algorithm is for sums";
    if (!line.algorithm.empty() && !digest_kind_of(line.algorithm, kind))
        return "unknown algorithm " + printable(line.algorithm) + ": give crc32, md5, sha1 or sha256";
    if ((line.force || line.keep || line.quiet || line.verbose) && line.verb != "extract")
        return "--force, --keep, --quiet and --verbose are for extract";
    if (line.force && line.keep)
        return "--force replaces existing files and --keep skips them: give one";
    if (line.quiet && line.verbose)
        return "--quiet and --verbose: give one";
    for (std::size_t k = 0; k < rule->fewest; ++k)
        if (line.operands[k] == STANDARD_INPUT_NAME && !rule->reads_standard_input)
            return line.verb + " reads its package" + (line.verb == "diff" ? "s" : "") +
                   " more than once, so not from standard input: give a file";
    return "";
}

} // namespace

int run_untrunker(int argc, const char* const argv[], std::FILE* out, std::FILE* err)
{
    command_line line = parse_command_line(argc, argv);
    if (line.help) {
        print_help(out, line.verb);
        return exit_success;
    }
    if (line.version) {
        std::fputs("untrunker 1.0\n", out);
        return exit_success;
    }
    std::string wrong = !line.wrong.empty() ? line.wrong : misfit(line);
    if (!wrong.empty()) {
        std::fprintf(err, "untrunker: %s\n", wrong.c_str());
        print_verb_usage(err, "untrunker", verb_helps, verb_count,
                         find_verb_help(verb_helps, verb_count, line.verb.c_str()));
        return exit_usage;
    }
    command_context context;
    context.out = out;
    context.err = err;
    context.package_path = line.operands[0];
    context.json = line.json;
    context.names_only = line.names_only;
    if (!line.algorithm.empty())
        context.algorithm = line.algorithm;
    context.force = line.force;
    context.keep = line.keep;
    context.quiet = line.quiet;
    context.verbose = line.verbose;
    context.folder_given = line.folder_given;
    if (line.folder_given)
        context.folder = line.folder;
    else if (line.verb == "extract" && line.operands.size() > 1)
        context.folder = line.operands[1];
    bool takes_names = line.verb == "extract" || line.verb == "cat" || line.verb == "list" || line.verb == "sums";
    std::size_t first_name = !takes_names ? line.operands.size() : line.verb == "extract" && !line.folder_given ? 2 : 1;
    for (std::size_t k = first_name; k < line.operands.size(); ++k)
        context.names.push_back(line.operands[k]);
    if (line.verb == "diff")
        context.second_package_path = line.operands[1];
    return rule_of(line.verb)->run(context);
}
