/*
 * Turns a command line into one call of a verb. The verbs table holds each verb's usage, help,
 * operand bounds and function, and a shared verb program works from it through the callbacks
 * defined here. take_option fills an untrunker_options, misfit turns down operands and options
 * that do not go together, and run_verb copies the rest into a command_context and calls the
 * verb's function. The callbacks receive the options as an untyped pointer, so their casts must
 * match the type run_untrunker names. run_verb indexes the operands unchecked and relies on misfit
 * having passed.
 */
#include "untrunker_run.h"

#include "archive_output.h"
#include "built_with.h"
#include "digest_library.h"

#include "named_digest.h"
#include "printable.h"
#include "untrunker_commands.h"
#include "verb_shell.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The verbs listed here are the rows of the table whose standard input flag is true; a change of
// that flag needs a change of this text.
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

// What untrunker's options say.
struct untrunker_options {
    bool json = false;
    bool names_only = false;
    std::string folder;       // -C FOLDER
    // Kept apart from folder so that an empty FOLDER still counts as given; it also decides
    // whether extract's second operand is a folder or a NAME.
    bool folder_given = false;
    // Empty means not given, here and for format: run_verb then leaves the context's default of
    // sha256 standing.
    std::string algorithm;    // --algorithm NAME
    std::string format;       // --format NAME
    bool force = false;
    bool keep = false;
    bool quiet = false;
    bool verbose = false;
};

// Takes the option at argv[k] and leaves k on the last word it used. It accepts every option
// whatever the verb is; misfit decides later whether the two belong together. A problem is told
// through line.wrong, and stop is set only when an option's value is missing.
void take_option(void* given, int argc, const char* const argv[], int& k, verb_line& line, bool& stop)
{
    auto& options = *static_cast<untrunker_options*>(given);
    struct flag_option {
        const char* long_name;
        const char* short_name;
        bool untrunker_options::*flag;
    };
    // A plain switch needs only a row here and a field to point at. A null short name means there
    // is none, and must be tested before the comparison, as a std::string cannot be compared with
    // a null pointer.
    static const flag_option flags[] = {
        {"--json", nullptr, &untrunker_options::json},     {"--force", "-f", &untrunker_options::force},
        {"--keep", "-k", &untrunker_options::keep},        {"--quiet", "-q", &untrunker_options::quiet},
        {"--verbose", "-v", &untrunker_options::verbose}, {"--names", nullptr, &untrunker_options::names_only},
    };
    std::string word = argv[k];
    for (const flag_option& candidate : flags) {
        if (word == candidate.long_name || (candidate.short_name != nullptr && word == candidate.short_name)) {
            options.*candidate.flag = true;
            return;
        }
    }
    if (word == "-C" || word == "--algorithm" || word == "--format") {
        // Checked before k moves, so that argv is not read past its last word. The word that
        // follows is taken as the value even if it begins with a dash.
        if (k + 1 == argc) {
            line.wrong = word == "-C"            ? "-C needs a folder"
                         : word == "--algorithm" ? "--algorithm needs crc32, md5, sha1 or sha256"
                                                 : "--format needs " + archive_formats_named();
            stop = true;
            return;
        }
        if (word == "-C") {
            // Moving k uses up the value, so that it is not taken for an operand afterwards.
            options.folder = argv[++k];
            options.folder_given = true;
        } else if (word == "--format") {
            options.format = argv[++k];
        } else {
            options.algorithm = argv[++k];
        }
        return;
    }
    // The prefix is 12 characters long with its equals sign, so --algorithm=md5 leaves md5.
    if (word.compare(0, 12, "--algorithm=") == 0) {
        options.algorithm = word.substr(12);
        return;
    }
    line.wrong = "unknown option " + printable(word);
}

// After the texts, each row gives the fewest and most operands, PACKAGE included, then whether
// PACKAGE may be standard input, then the function. SIZE_MAX stands for no upper limit.
const verb_entry verbs[] = {
    {"list", "list [--json | --names] PACKAGE [NAME...]",
     "the declared count, the header texts and one line per entry\n"
     "(index, data size, offset, name, second and third texts), or per\n"
     "entry the NAMEs select; --json prints JSON Lines instead, --names\n"
     "the names alone, one a line\n",
     1, SIZE_MAX, true, run_with<command_context, list_package>},
    {"test", "test PACKAGE",
     "checks every rule of the package layout; exit 0 only for an\n"
     "intact package\n",
     1, 1, true, run_with<command_context, test_package>},
    {"extract", "extract [--force | --keep] [--quiet | --verbose] PACKAGE [FOLDER [NAME...]]\n"
                "extract [options] -C FOLDER PACKAGE [NAME...]",
     "writes each entry's data (or the NAMEs') to a file below FOLDER\n"
     "(default: the current folder), named by its stored name;\n"
     "--force replaces existing files, --keep skips them, --quiet\n"
     "prints only errors, --verbose every refusal. A FOLDER that is\n"
     "no folder but names an entry is refused: give . first\n",
     1, SIZE_MAX, true, run_with<command_context, extract_package>},
    {"cat", "cat PACKAGE NAME...", "the data of the NAMEd entries to standard output\n", 2, SIZE_MAX, true,
     run_with<command_context, cat_entries>},
    {"sums", "sums [--algorithm crc32|md5|sha1|sha256] PACKAGE [NAME...]",
     "a sha256sum line per file extract writes (or of the NAMEs), for\n"
     "sha256sum -c in the folder extract filled; md5sum or sha1sum lines\n"
     "with md5 or sha1, SFV lines (NAME CRC, as rhash --crc32) with\n"
     "crc32; what extract leaves out is reported\n",
     1, SIZE_MAX, true, run_with<command_context, print_sums>},
    {"diff", "diff PACKAGE_A PACKAGE_B",
     "the entries added, removed or changed from A to B, then the\n"
     "header texts and declared counts that differ\n",
     2, 2, false, run_with<command_context, diff_packages>},
    {"convert", "convert [--format zip|tar|tar.gz|tar.xz|7z] PACKAGE OUTPUT",
     "writes the files extract would write as an archive, its format\n"
     "told by OUTPUT's ending or --format (- for standard output);\n"
     "names that make no file are left out and reported; OUTPUT is\n"
     "written beside and renamed in whole\n",
     2, 2, false, run_with<command_context, convert_package>},
    {"script", "script PACKAGE",
     "prints the build script that makes trunker, run in the folder\n"
     "extract filled, write PACKAGE again byte for byte\n",
     1, 1, false, run_with<command_context, write_rebuild_script>},
};

std::string help_before_verbs(const verb_entry* only)
{
    if (only == nullptr)
        return std::string(general_help) + "\n";
    // print_help puts a blank line after the usage already.
    return only->reads_standard_input ? "PACKAGE - reads standard input.\n\n" : "";
}

std::string help_after_verbs(const verb_entry* only)
{
    std::string text;
    // More than two operands are allowed only to the verbs that take NAMEs, so the bound picks out
    // list, extract, cat and sums; the others do without this text.
    if (only == nullptr || only->most_operands > 2)
        text += std::string(name_help) + "\n";
    return text + status_help;
}

// Why the operands and options do not fit the verb, or "".
std::string misfit(const verb_line& line, const void* given, const verb_entry& verb)
{
    const auto& options = *static_cast<const untrunker_options*>(given);
    if (line.operands.empty())
        return "no package given";
    // With no operands already dealt with, only a verb that needs two can get here: cat, convert
    // or diff. Another verb with such a minimum would get diff's message unless it is added.
    if (line.operands.size() < verb.fewest_operands)
        return line.verb == "cat"       ? "cat takes the names of the entries to print"
               : line.verb == "convert" ? "convert takes the package and the archive to write"
                                        : "diff takes two packages";
    if (line.operands.size() > verb.most_operands)
        return "too many operands";
    if ((options.json || options.names_only) && line.verb != "list")
        return "--json and --names are for list";
    if (options.json && options.names_only)
        return "--json and --names: give one";
    if (options.folder_given && line.verb != "extract")
        return "-C is for extract";
    if (!options.format.empty() && line.verb != "convert")
        return "--format is for convert";
    // The name is compared with the known formats only when archives_are_written() holds;
    // otherwise it passes on to convert unchecked.
    if (!options.format.empty() && archives_are_written() && !is_archive_format(options.format))
        return "unknown format " + printable(options.format) + ": give " + archive_formats_named();
    // A "-" has no ending to tell the format by.
    if (line.verb == "convert" && line.operands.size() == 2 && line.operands[1] == "-" && options.format.empty())
        return "convert to standard output needs --format";
    // Only whether the lookup succeeds matters here, and the kind is dropped. print_sums looks the
    // name up again without testing the result, so it depends on this check.
    digest_kind kind;
    if (!options.algorithm.empty() && line.verb != "sums")
        return "--algorithm is for sums";
    if (!options.algorithm.empty() && !digest_kind_of(options.algorithm, kind))
        return "unknown algorithm " + printable(options.algorithm) + ": give crc32, md5, sha1 or sha256";
    if ((options.force || options.keep || options.quiet || options.verbose) && line.verb != "extract")
        return "--force, --keep, --quiet and --verbose are for extract";
    if (options.force && options.keep)
        return "--force replaces existing files and --keep skips them: give one";
    if (options.quiet && options.verbose)
        return "--quiet and --verbose: give one";
    // convert's OUTPUT may be "-": its package alone must be a file.
    std::size_t packages = line.verb == "convert" ? 1 : verb.fewest_operands;
    // Runs after the operand count is checked, so the index stays in range. For cat the count of 2
    // takes in a NAME too, which does no harm because cat may read standard input.
    for (std::size_t k = 0; k < packages; ++k)
        if (line.operands[k] == STANDARD_INPUT_NAME && !verb.reads_standard_input)
            return line.verb + " reads its package" + (line.verb == "diff" ? "s" : "") +
                   " more than once, so not from standard input: give a file";
    return "";
}

int run_verb(const verb_line& line, const void* given, const verb_entry& verb, std::FILE* out, std::FILE* err)
{
    const auto& options = *static_cast<const untrunker_options*>(given);
    command_context context;
    context.out = out;
    context.err = err;
    context.package_path = line.operands[0];
    context.json = options.json;
    context.names_only = options.names_only;
    if (!options.algorithm.empty())
        context.algorithm = options.algorithm;
    context.force = options.force;
    context.keep = options.keep;
    context.quiet = options.quiet;
    context.verbose = options.verbose;
    context.folder_given = options.folder_given;
    if (options.folder_given)
        context.folder = options.folder;
    else if (line.verb == "extract" && line.operands.size() > 1)
        context.folder = line.operands[1];
    // A new verb that takes NAMEs must be added here, or its names never reach the context.
    bool takes_names = line.verb == "extract" || line.verb == "cat" || line.verb == "list" || line.verb == "sums";
    // For extract p.trn out a.txt the names start at 2, after the folder; with -C out they start
    // at 1, right after the package. With p.trn alone the start of 2 lies past the end and the
    // loop does not run, which leaves names empty.
    std::size_t first_name = !takes_names ? line.operands.size() : line.verb == "extract" && !options.folder_given ? 2 : 1;
    for (std::size_t k = first_name; k < line.operands.size(); ++k)
        context.names.push_back(line.operands[k]);
    if (line.verb == "diff")
        context.second_package_path = line.operands[1];
    if (line.verb == "convert") {
        context.output = line.operands[1];
        context.format = options.format;
    }
    // The context lives on this stack frame, so a verb must not keep the pointer after it returns.
    return verb.run(&context);
}

std::string untrunker_version()
{
    return "untrunker 1.0\n" + built_with_line({{"libgcrypt", gcrypt_version()}, {"libarchive", archive_output_library_version()}});
}

// The row count is computed from the array, so a new verb needs no number changed here.
const verb_program untrunker_program = {"untrunker", untrunker_version, verbs, sizeof verbs / sizeof verbs[0], help_before_verbs,
    help_after_verbs, take_option, misfit, run_verb};

} // namespace

int run_untrunker(int argc, const char* const argv[], std::FILE* out, std::FILE* err)
{
    return run_verb_program_with<untrunker_options>(untrunker_program, argc, argv, out, err);
}
