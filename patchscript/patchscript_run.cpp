#include "patchscript_run.h"

#include "patch_operations.h"
#include "printable.h"
#include "process_setup.h"
#include "program_place.h"
#include "regular_file.h"
#include "replace_file.h"
#include "verb_shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const general_help =
    "patchscript makes, checks and undoes the patch scripts that patch runs,\n"
    "and the fix kits that carry a whole fix of a folder.\n";

const verb_entry verbs[] = {
    {"make", "make [--name PATH] [-o FILE] ORIGINAL MODIFIED\nmake [-o FILE] ORIGDIR MODDIR\n"
             "make --kit KIT ORIGDIR MODDIR [--label NAME] [ORIGDIR MODDIR [--label NAME]]...",
     "prints the script that turns ORIGINAL into MODIFIED: a comment\n"
     "header with sizes and SHA-256 digests, FILE, every VER line,\n"
     "then the CHA lines; given two folders, a section per changed\n"
     "file. --name PATH writes PATH on the FILE line. --kit writes a\n"
     "fix kit: one package with the whole fix, files made, removed\n"
     "and shortened, and the entries of TRN packages changed; given\n"
     "several pairs, one kit for every build of the game (each\n"
     "MODDIR the fixed ORIGDIR before it, --label naming the build),\n"
     "which check and apply tell apart by the files' identities\n",
     2, 4096, false, run_with<operation_context, make_patch>},
    {"check", "check [--skip-identity] SCRIPT\ncheck [-C FOLDER] KIT\ncheck [-C FOLDER] SCRIPT|KIT SCRIPT|KIT...",
     "a dry run: for each FILE section (each target of a kit),\n"
     "applies, already applied, partly applied, not the file the\n"
     "script was made for, does not apply (and why) or cannot be\n"
     "opened; nothing changes. Several scripts and kits are checked\n"
     "in the order given, each where the ones before it leave\n",
     1, 4096, false, run_with<operation_context, check_patch>},
    {"import", "import [--name PATH] [-o FILE] PATCH ORIGINAL",
     "prints the script of an IPS, BPS, VCDIFF (xdelta3) or BSDIFF40\n"
     "patch (told by its first bytes) as make writes it: VER lines of\n"
     "the original's bytes under every change, then the CHA lines; a\n"
     "BPS patch's CRC-32 of the original is checked first, of the\n"
     "result after, and the Adler-32 of every VCDIFF window\n",
     2, 2, false, run_with<operation_context, import_patch>},
    {"export",
     "export [-o FILE] SCRIPT --ips [ORIGINAL]\nexport [-o FILE] SCRIPT --bps ORIGINAL\n"
     "export [-o FILE] SCRIPT --vcdiff ORIGINAL",
     "writes the changes of a script of one target as an IPS patch,\n"
     "or as a BPS or VCDIFF patch over ORIGINAL (its VER lines must\n"
     "hold there; xdelta3 -d decodes the VCDIFF); IPS needs ORIGINAL\n"
     "only for a change at offset 454F46\n",
     1, 2, false, run_with<operation_context, export_patch>},
    {"apply", "apply [--skip-identity] SCRIPT\napply [-C FOLDER] KIT\napply [-C FOLDER] SCRIPT|KIT SCRIPT|KIT...",
     "checks every target as check does, then patches each that\n"
     "applies (or finishes one left partly applied) whole, or puts\n"
     "it back as it was; Ctrl-C waits for the target at hand. A kit\n"
     "changes every target or none: each new content is written\n"
     "beside its target, and all are renamed in once all are whole;\n"
     "run it again to finish a run that was stopped. Several\n"
     "scripts and kits are one change, each checked where the ones\n"
     "before it leave the files before any is written\n",
     1, 4096, false, run_with<operation_context, apply_patch>},
    {"conflicts", "conflicts [-C FOLDER] SCRIPT|KIT SCRIPT|KIT...",
     "a line for each place that two or more of the scripts and kits\n"
     "change (a range of bytes, an entry of a package, a whole file),\n"
     "naming the members in the order given and whether they leave\n"
     "the same there; nothing is opened but the members. Status 0 when\n"
     "there is none, 1 when there are some\n",
     1, 4096, false, run_with<operation_context, conflicts_patch>},
    {"reverse", "reverse [-o FILE] SCRIPT\nreverse --kit UNDO KIT",
     "prints the script that undoes SCRIPT: before it is applied,\n"
     "from the targets; after, from the script's own VER lines;\n"
     "--kit writes the kit that undoes KIT, from KIT alone\n",
     1, 1, false, run_with<operation_context, reverse_patch>},
    {"page", "page [--title TEXT] [--readme FILE] -o FIX.html KIT",
     "writes one HTML file that applies KIT and nothing else, with\n"
     "no terminal: the kit, the page's scripts and the readme are\n"
     "inside it, and nothing is fetched. The player picks the game's\n"
     "folder; the page says which build it is, checks every target as\n"
     "check does, and offers the changed and made files as one zip\n"
     "(or writes them into the folder where the browser lets it),\n"
     "each checked against the kit first, with the undo kit. The\n"
     "title is the kit's name unless --title gives one\n",
     1, 1, false, run_with<operation_context, page_of_kit>},
};
const char* const status_help =
    "Where make's header records the original's and the result's size and\n"
    "SHA-256, check and apply compare the target with them first;\n"
    "--skip-identity leaves that to the VER lines alone.\n"
    "\n"
    "make, import, export and reverse print their result, or with -o FILE\n"
    "(--output FILE) write it to FILE: beside it first, renamed in only once\n"
    "whole, so a verb that fails leaves FILE as it was. export writes no\n"
    "binary patch to a terminal. page writes to the -o FILE alone, its\n"
    "template taken from TRN_KIT_PAGE or share/trn-tools/ beside bin/.\n"
    "\n"
    "Exit status: 0 success (check: every target applies; apply: every target\n"
    "patched; of a kit or several: every target ends at the result), 1 a\n"
    "script that cannot be made, a target that does not apply, is not the\n"
    "file, is already applied or has no undo, or a script with an unknown\n"
    "command, 2 a wrong command line, 3 a file or script that cannot be read\n"
    "or written, or output that cannot be written.\n";

std::string help_before_verbs(const verb_entry* only)
{
    return only == nullptr ? std::string(general_help) + "\n" : "";
}

std::string help_after_verbs(const verb_entry*)
{
    return status_help;
}

// What patchscript's options say.
struct patchscript_options {
    std::string name;
    bool has_name = false;
    std::string output;  // -o FILE
    bool has_output = false;
    bool skip_identity = false;
    int formats = 0;  // how many of --ips, --bps and --vcdiff
    std::string kit;  // --kit KIT
    bool has_kit = false;
    std::string folder;  // -C FOLDER
    bool has_folder = false;
    std::string title;  // page: --title TEXT
    bool has_title = false;
    std::string readme;  // page: --readme FILE
    bool has_readme = false;
    // make --kit: each --label with the operands given before it.
    std::vector<std::pair<std::size_t, std::string>> labels;
    patch_format format = patch_format::ips;
};

void take_option(void* given, int argc, const char* const argv[], int& k, verb_line& line, bool&)
{
    auto& options = *static_cast<patchscript_options*>(given);
    std::string word = argv[k];
    if (word == "--name") {
        if (k + 1 == argc)
            line.wrong = "--name needs a path";
        else
            options.name = argv[++k];
        options.has_name = true;
    } else if (word == "-o" || word == "--output") {
        if (k + 1 == argc)
            line.wrong = word + " needs a file";
        else
            options.output = argv[++k];
        options.has_output = true;
    } else if (word == "--kit" || word == "-C") {
        std::string& value = word == "--kit" ? options.kit : options.folder;
        if (k + 1 == argc)
            line.wrong = word == "--kit" ? "--kit needs a kit" : "-C needs a folder";
        else
            value = argv[++k];
        (word == "--kit" ? options.has_kit : options.has_folder) = true;
    } else if (word == "--title" || word == "--readme") {
        bool title = word == "--title";
        if (k + 1 == argc)
            line.wrong = title ? "--title needs a text" : "--readme needs a file";
        else
            (title ? options.title : options.readme) = argv[++k];
        (title ? options.has_title : options.has_readme) = true;
    } else if (word == "--label") {
        if (k + 1 == argc)
            line.wrong = "--label needs a name";
        else
            options.labels.emplace_back(line.operands.size(), argv[++k]);
    } else if (word == "--skip-identity") {
        options.skip_identity = true;
    } else if (word == "--ips" || word == "--bps" || word == "--vcdiff") {
        options.format = word == "--ips" ? patch_format::ips : word == "--bps" ? patch_format::bps : patch_format::vcdiff;
        ++options.formats;
    } else {
        line.wrong = "unknown option " + word;
    }
}

std::string misfit(const verb_line& line, const void* given, const verb_entry&)
{
    const auto& options = *static_cast<const patchscript_options*>(given);
    if (options.has_kit && line.verb != "make" && line.verb != "reverse")
        return "--kit is for make and reverse; check and apply tell a kit by its bytes";
    if (options.has_kit && options.kit.empty())
        return "--kit needs a kit";
    if (options.has_kit && (options.has_output || options.has_name))
        return "make --kit and reverse --kit write the kit they name, and take neither -o nor --name";
    if (options.has_kit && line.verb == "make" && (line.operands.size() < 2 || line.operands.size() % 2 != 0))
        return "make --kit takes the original folder and the modified one, for each build";
    if (!options.labels.empty() && !(options.has_kit && line.verb == "make"))
        return "--label is for make --kit, after a pair of folders";
    for (std::size_t k = 0; k < options.labels.size(); ++k) {
        std::size_t given = options.labels[k].first;
        if (given == 0 || given % 2 != 0 || (k > 0 && options.labels[k - 1].first == given))
            return "--label names the pair of folders right before it, once";
        if (options.labels[k].second.empty() || options.labels[k].second.find('\n') != std::string::npos)
            return "--label needs a name on one line";
    }
    if (options.has_kit && line.verb == "reverse" && line.operands.size() != 1)
        return "reverse --kit UNDO takes one kit";
    if ((options.has_title || options.has_readme) && line.verb != "page")
        return "--title and --readme are for page";
    if (options.has_title && !page_title_is_plain(options.title))
        return "--title needs a text on one line (UTF-8, no control characters)";
    if (options.has_readme && options.readme.empty())
        return "--readme needs a file";
    if (line.verb == "page" && !options.has_output)
        return "page writes the page to the file -o names";
    if (options.has_folder && line.verb != "check" && line.verb != "apply" && line.verb != "conflicts")
        return "-C is for check, apply and conflicts";
    if (options.has_folder && options.folder.empty())
        return "-C needs a folder";
    if (options.formats > 0 && line.verb != "export")
        return "--ips, --bps and --vcdiff are for export";
    if (line.verb == "export" && options.formats != 1)
        return "export takes --ips, or --bps or --vcdiff and the original";
    if ((line.verb == "check" || line.verb == "apply") && line.operands.size() > 1 && options.skip_identity)
        return "--skip-identity is for one script: a stack checks every member's identity";
    bool ips = line.verb == "export" && options.format == patch_format::ips;
    std::size_t wanted = line.verb == "make" || line.verb == "import" || (line.verb == "export" && !ips) ? 2 : 1;
    if (line.verb == "make" && options.has_kit)
        wanted = line.operands.size();
    if (ips && line.operands.size() == 2)
        wanted = 2;  // the original, for the byte before a record at the footer's offset
    if ((line.verb == "check" || line.verb == "apply" || line.verb == "conflicts") && line.operands.size() > 1)
        wanted = line.operands.size();
    if (line.verb == "conflicts" && line.operands.size() < 2)
        return "conflicts takes two scripts or kits or more";
    if (line.operands.size() != wanted)
        return line.verb == "import" ? "import takes the patch and the original"
               : line.verb == "export" && !ips
                   ? std::string("export ") + (options.format == patch_format::bps ? "--bps" : "--vcdiff") +
                         " takes the script and the original"
                   : line.verb + " takes " + (wanted == 2 ? "two operands" : line.verb == "page" ? "one kit" : "one script");
    if (options.has_name && line.verb != "make" && line.verb != "import")
        return "--name is for make and import";
    if (options.skip_identity && line.verb != "check" && line.verb != "apply")
        return "--skip-identity is for check and apply";
    if (options.has_name && options.name.empty())
        return "--name needs a path";
    if (options.has_output && line.verb != "make" && line.verb != "import" && line.verb != "export" &&
        line.verb != "reverse" && line.verb != "page")
        return "-o is for make, import, export, reverse and page";
    if (options.has_output && options.output.empty())
        return "-o needs a file";
    return "";
}

// The fix-kit page's template: TRN_KIT_PAGE where it is set (a build of
// the web page), else where an install puts it: share/trn-tools/ beside
// bin/, or beside the program (a zip).
std::string kit_page_template()
{
    const char* given = std::getenv("TRN_KIT_PAGE");
    if (given != nullptr && *given != '\0')
        return given;
    std::string folder = program_folder();
    if (folder.empty())
        folder = ".";
    std::string installed = folder + "/../share/trn-tools/kit-page.html";
    std::string beside = folder + "/kit-page.html";
    if (!identity_of_target(installed).known && identity_of_target(beside).known)
        return beside;
    return installed;
}

// error 0: a write failed earlier, and stdio kept no reason for it.
int output_failure(const operation_context& context, const std::string& path, int error)
{
    if (error == 0)
        std::fprintf(context.err, "patchscript: %s: cannot be written\n", printable(path).c_str());
    else
        std::fprintf(context.err, "patchscript: %s: cannot be written: %s\n", printable(path).c_str(),
                     std::strerror(error));
    return exit_io_failed;
}

// -o FILE: the verb writes beside FILE, and what it wrote gets FILE's name
// only where the verb succeeded and every byte reached the disk; else FILE
// stays as it was and nothing is left beside it.
int run_verb_into_file(const verb_entry& verb, operation_context context, const std::string& path)
{
    file_replacement replacement;
    // Cleared so that a failure which sets no errno comes out as 0, for which output_failure gives
    // no reason, and not as a stale reason from earlier.
    errno = 0;
    replacement_start started = begin_replacement(path, replacement);
    if (started == replacement_start::not_regular) {
        std::fprintf(context.err, "patchscript: %s: is not a regular file, and is not replaced\n",
                     printable(path).c_str());
        return exit_io_failed;
    }
    std::FILE* stream = started == replacement_start::started ? replacement_stream(replacement) : nullptr;
    if (stream == nullptr) {
        // Kept before the clean-up, whose own calls may overwrite errno.
        int error = errno;
        abandon_replacement(replacement);
        return output_failure(context, path, error);
    }
    context.out = stream;
    int status = verb.run(&context);
    errno = 0;
    // fflush pushes out what stdio still holds, and ferror catches a write that failed while the
    // verb ran. In that second case fflush may succeed and error stays 0, since the reason is long
    // gone.
    bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    int error = errno;
    // The stream is closed even after a failed flush, and before the replacement is abandoned or
    // committed, since some systems do not rename or remove an open file. A close can be the first
    // to report a lost write; its errno is taken only where nothing failed before, so the first
    // reason is kept.
    if (std::fclose(stream) != 0 && written) {
        written = false;
        error = errno;
    }
    // A write that failed is said whatever the verb made of it, as main
    // says it of standard output.
    if (!written) {
        abandon_replacement(replacement);
        return output_failure(context, path, error);
    }
    // A refused script may have left whole, well-written bytes beside FILE; they are dropped and
    // the verb's own status goes back.
    if (status != exit_success) {
        abandon_replacement(replacement);
        return status;
    }
    if (!commit_replacement(replacement))
        return output_failure(context, path, errno);
    return exit_success;
}

int run_verb(const verb_line& line, const void* given, const verb_entry& verb, std::FILE* out, std::FILE* err)
{
    const auto& options = *static_cast<const patchscript_options*>(given);
    operation_context context;
    context.out = out;
    context.err = err;
    // The operands by what each verb takes: make ORIGINAL MODIFIED, import
    // PATCH ORIGINAL, the rest SCRIPT (export's ORIGINAL after it).
    if (line.verb == "make") {
        context.original = line.operands[0];
        context.modified = line.operands.size() > 1 ? line.operands[1] : "";
    } else {
        context.patch = line.operands[0];
        if (line.operands.size() > 1)
            context.original = line.operands[1];
    }
    context.name = options.name;
    context.skip_identity = options.skip_identity;
    context.format = options.format;
    context.written_kit = options.kit;
    if (line.verb == "make" && options.has_kit && (line.operands.size() > 2 || !options.labels.empty())) {
        context.folder_pairs = line.operands;
        context.build_labels.assign(line.operands.size() / 2, "");
        for (const auto& [given, label] : options.labels)
            context.build_labels[given / 2 - 1] = label;
    }
    context.folder = options.folder;
    if (line.verb == "page") {
        context.page_template = kit_page_template();
        context.page_title = options.title;
        context.page_readme = options.readme;
        context.page_output = options.output;
    }
    if (line.operands.size() > 1)
        context.members = line.operands;
    if (!options.has_output || options.output == "-")
        return verb.run(&context);
    return run_verb_into_file(verb, context, options.output);
}

std::string patchscript_version()
{
    return "patchscript 1.0\n" + built_with_line(patch_engine_libraries());
}

const verb_program patchscript_program = {"patchscript", patchscript_version, verbs, sizeof verbs / sizeof verbs[0], help_before_verbs,
    help_after_verbs, take_option, misfit, run_verb};

} // namespace

int run_patchscript(int argc, const char* const argv[], std::FILE* out, std::FILE* err)
{
    return run_verb_program_with<patchscript_options>(patchscript_program, argc, argv, out, err);
}
