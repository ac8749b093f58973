/*
 * Reads the words from left to right and returns at the first help, version or other option; with
 * no words at all the mode stays no_argument.
 */
#include "dospatch_command_line.h"

patch_command_line parse_patch_command_line(int argc, const char* const argv[])
{
    patch_command_line line;
    for (int k = 1; k < argc; ++k) {
        std::string word = argv[k];
        if (word == "--help" || word == "-h") {
            line.mode = patch_mode::help;
            return line;
        }
        if (word == "--version") {
            line.mode = patch_mode::version;
            return line;
        }
        // A lone "-" has size 1 and passes as a script name. An option after the script replaces
        // the run mode already set.
        if (word.size() > 1 && word[0] == '-') {
            line.mode = patch_mode::wrong;
            line.wrong = "Unknown option " + word + ": PATCH takes a script and no options; for a dry run use "
                         "patchscript check SCRIPT, to undo a script patchscript reverse SCRIPT.";
            return line;
        }
        // Words after the script are ignored, as they always were.
        if (k == 1) {
            // An option in first place has returned by now, so the first word is the script.
            line.mode = patch_mode::run;
            line.script = word;
        } else {
            line.ignored.push_back(word);
        }
    }
    return line;
}
