/*
 * Turns argv into a trunker_command_line without opening files or printing. When the first word is
 * --create or --print-script, the rest goes to a parser for the package and its paths; any other
 * line runs through a loop that looks for help, version and a script. Errors come back as mode
 * wrong with a text, so a caller tests mode before it uses the other fields.
 */
#include "command_line.h"

namespace {

bool is_option(const std::string& word)
{
    // A lone "-" is one character long, so it passes as a plain word.
    return word.size() > 1 && word[0] == '-';
}

void refuse(trunker_command_line& line, const std::string& why)
{
    line.mode = trunker_mode::wrong;
    line.wrong = why;
}

// --create PACKAGE PATH... and --print-script PACKAGE PATH..., with their
// options anywhere after the mode.
void parse_package_from_paths(trunker_command_line& line, int argc, const char* const argv[])
{
    bool options_end = false;
    for (int k = 2; k < argc; ++k) {
        std::string word = argv[k];
        if (!options_end && word == "--") {
            options_end = true;
        } else if (!options_end && word == "--dos-names") {
            line.dos_names = true;
        } else if (!options_end && (word == "--text1" || word == "--text2")) {
            // The text is taken by ++k whatever it looks like, so --text1 --dos-names stores
            // "--dos-names" as the text.
            if (k + 1 == argc)
                return refuse(line, word + " needs a text.");
            (word == "--text1" ? line.text1 : line.text2) = argv[++k];
        } else if (!options_end && is_option(word)) {
            return refuse(line, "Unknown option " + word + ".");
        } else if (line.package.empty()) {
            line.package = word;
        } else {
            line.paths.push_back(word);
        }
    }
    if (line.package.empty() || line.paths.empty())
        refuse(line, std::string(argv[1]) + " takes the package and at least one file or folder.");
}

} // namespace

trunker_command_line parse_trunker_command_line(int argc, const char* const argv[])
{
    trunker_command_line line;
    if (argc >= 2 && (std::string(argv[1]) == "--create" || std::string(argv[1]) == "--print-script")) {
        line.mode = std::string(argv[1]) == "--create" ? trunker_mode::create : trunker_mode::print_script;
        parse_package_from_paths(line, argc, argv);
        return line;
    }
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
            // The loop goes on after this, so build.txt --help still ends in help, and a later
            // unknown option still refuses the run.
            line.mode = trunker_mode::build;
            line.script = word;
        }
    }
    return line;
}
