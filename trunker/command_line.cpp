#include "command_line.h"

namespace {

bool is_option(const std::string& word)
{
    return word.size() > 1 && word[0] == '-';
}

} // namespace

trunker_command_line parse_trunker_command_line(int argc, const char* const argv[])
{
    trunker_command_line line;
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
            line.mode = trunker_mode::wrong;
            line.wrong = "Unknown option " + word + ": TRUNKER takes a script file and no options.";
            return line;
        }
        // Words after the script are ignored, as they always were.
        if (line.script.empty() && k == 1) {
            line.mode = trunker_mode::build;
            line.script = word;
        }
    }
    return line;
}
