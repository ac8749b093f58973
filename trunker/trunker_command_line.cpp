/*
 * Turns argv into a trunker_command_line. The first word chooses the path: one of four mode words
 * hands the rest to parse_package_from_paths, and anything else is read as help, version or a
 * build script. Nothing is thrown or printed here. A mistake ends the parse through refuse, which
 * sets the mode to wrong, so a caller must look at mode before it uses any other field.
 */
#include "trunker_command_line.h"

namespace {

// A lone "-" is an ordinary word, not an option, and so is an empty one.
bool is_option(const std::string& word)
{
    return word.size() > 1 && word[0] == '-';
}

// Overwrites the mode but leaves fields already filled as they are. Callers return at once, so the
// first mistake found is the one told.
void refuse(trunker_command_line& line, const std::string& why)
{
    line.mode = trunker_mode::wrong;
    line.wrong = why;
}

// --create, --print-script and --update PACKAGE PATH..., and --delete
// PACKAGE NAME..., with their options anywhere after the mode.
void parse_package_from_paths(trunker_command_line& line, int argc, const char* const argv[])
{
    // Set by the first "--"; later words are then taken as they stand, so "--create p -- --from"
    // stores "--from" as a path.
    bool options_end = false;
    bool changes = line.mode == trunker_mode::update || line.mode == trunker_mode::delete_entries;
    bool deletes = line.mode == trunker_mode::delete_entries;
    for (int k = 2; k < argc; ++k) {
        std::string word = argv[k];
        if (!options_end && word == "--") {
            options_end = true;
        } else if (!options_end && word == "--dos-names" && !deletes) {
            line.dos_names = true;
        } else if (!options_end && word == "--dry-run" && changes) {
            line.dry_run = true;
        } else if (!options_end && word == "--skip-unstorable" && !deletes) {
            line.skip_unstorable = true;
        } else if (!options_end && word == "--allow-empty" && line.mode == trunker_mode::create) {
            line.allow_empty = true;
        } else if (!options_end && word == "--from" && !deletes) {
            // Tested before ++k, which would otherwise step past the last word. The value itself
            // is not examined for a dash: "--from --dry-run" takes "--dry-run" as the archive.
            if (k + 1 == argc)
                return refuse(line, "--from needs an archive.");
            line.archive = argv[++k];
            // An empty archive has to be refused here, because the check after the loop reads an
            // empty string as no --from at all.
            if (line.archive.empty())
                return refuse(line, "--from needs an archive.");
        } else if (!options_end && word == "--exclude" && !deletes) {
            if (k + 1 == argc)
                return refuse(line, "--exclude needs a pattern.");
            // Patterns add up over repeated options, while a repeated --from, -C or text keeps the
            // last value.
            line.excludes.push_back(argv[++k]);
        } else if (!options_end && (word == "--text1" || word == "--text2" || word == "-C") && !deletes) {
            if (k + 1 == argc)
                return refuse(line, word + (word == "-C" ? " needs a folder." : " needs a text."));
            std::string value = argv[++k];
            if (word == "-C") {
                line.folder = value;
            } else if (value.empty()) {
                return refuse(line, word + " cannot be empty: a build script has no line for an empty header "
                                           "text, so untrunker script could not rebuild the package.");
            } else if (word == "--text1") {
                line.text1 = value;
                line.text1_given = true;
            } else {
                line.text2 = value;
                line.text2_given = true;
            }
        } else if (!options_end && is_option(word)) {
            // Known options that do not suit the mode end here too, since their branches test it:
            // --delete with --from gets "Unknown option --from."
            return refuse(line, "Unknown option " + word + ".");
        } else if (line.package.empty()) {
            line.package = word;
        } else {
            line.paths.push_back(word);
        }
    }
    if (!line.archive.empty()) {
        // The archive's members are the files: no path beside them.
        if (line.mode == trunker_mode::print_script)
            return refuse(line, "--print-script takes files and folders, not --from: a build script names files on "
                                "disk, and an archive's members are not.");
        if (line.package.empty() || !line.paths.empty())
            return refuse(line, std::string(argv[1]) + " --from takes the package and the archive alone.");
        // Returns before the check for paths below, which a package made from an archive would
        // fail.
        return;
    }
    if (line.package.empty() || line.paths.empty())
        refuse(line, std::string(argv[1]) + (deletes ? " takes the package and at least one NAME."
                                                     : " takes the package and at least one file or folder."));
}

} // namespace

trunker_command_line parse_trunker_command_line(int argc, const char* const argv[])
{
    trunker_command_line line;
    static const struct {
        const char* option;
        trunker_mode mode;
    } modes[] = {{"--create", trunker_mode::create},
                 {"--print-script", trunker_mode::print_script},
                 {"--update", trunker_mode::update},
                 {"--delete", trunker_mode::delete_entries}};
    // Only argv[1] can choose a mode: "--dry-run --create p a" matches none and is refused below
    // as an unknown option.
    for (const auto& known : modes) {
        if (argc >= 2 && std::string(argv[1]) == known.option) {
            line.mode = known.mode;
            parse_package_from_paths(line, argc, argv);
            return line;
        }
    }
    // Words are read to the end even after the script is found, so "build.txt --help" still gives
    // help. The first option met decides.
    for (int k = 1; k < argc; ++k) {
        std::string word = argv[k];
        if (word == "--help" || word == "-h") {
            line.mode = trunker_mode::help;
            return line;
        }
        if (word == "--version") {
            line.mode = trunker_mode::version;
            return line;
        }
        if (is_option(word)) {
            refuse(line, "Unknown option " + word + ": a build script is run with no options.");
            return line;
        }
        // Words after the script are ignored, as they always were.
        if (k == 1) {
            line.mode = trunker_mode::build;
            line.script = word;
        }
    }
    // With no words at all, the mode is still no_argument, its default.
    return line;
}
