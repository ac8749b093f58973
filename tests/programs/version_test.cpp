// --version: the program's own line as it always was, then the libraries
// the build holds, with their versions, and those it left out.
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

struct library {
    const char* name;
    bool built;  // in this build, as its configure found it
};

struct version_case {
    const char* title;
    std::function<std::string()> program;
    const char* variable;  // the environment variable that names another build's program
    bool companion;        // reports as the companions do
    std::string first_line;
    std::vector<library> libraries;  // in the order the line names them
};

// The library line: "built with A 1.2, B 3.4; without C". Every library is
// named once, with a version where the program has it.
void check_libraries(const version_case& c, const std::string& line, bool own_build)
{
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, std::regex("built (with ([^;\n]*)(; without ([^\n]*))?|without ([^\n]*))\n")))
        << line;
    std::string with = parts[2].matched ? parts[2].str() : "";
    std::string without = parts[4].matched ? parts[4].str() : parts[5].matched ? parts[5].str() : "";
    for (const library& named : c.libraries) {
        std::regex versioned("(^|, )" + std::string(named.name) + " [0-9]+(\\.[0-9]+)+(, |$)");
        std::regex bare("(^|, )" + std::string(named.name) + "(, |$)");
        bool has = std::regex_search(with, versioned);
        bool lacks = std::regex_search(without, bare);
        EXPECT_NE(has, lacks) << named.name << " is named once, with its version or as left out: " << line;
        if (own_build) {
            EXPECT_EQ(has, named.built) << named.name << ": " << line;
        }
    }
}

TEST(Version, NamesTheLibrariesOfTheBuild)
{
    const bool archives = TRN_BUILT_WITH_LIBARCHIVE != 0;
    const std::vector<version_case> cases = {
        {"trunker", trunker_program, "TRUNKER_PROGRAM", false, "trunker 1.0\n", {{"libarchive", archives}}},
        {"untrunker", untrunker_program, "UNTRUNKER_PROGRAM", true, "untrunker 1.0\n",
         {{"libgcrypt", true}, {"libarchive", archives}}},
        {"patchscript", patchscript_program, "PATCHSCRIPT_PROGRAM", true, "patchscript 1.0\n",
         {{"libgcrypt", true}, {"liblzma", TRN_BUILT_WITH_LIBLZMA != 0}, {"libbz2", TRN_BUILT_WITH_LIBBZ2 != 0}}},
    };
    for (const version_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        program_result result = c.companion ? run_companion(c.program(), {"--version"}, dir.path())
                                            : run_program(c.program(), {"--version"}, dir.path(), {}, true);
        EXPECT_EQ(result.status, 0) << result.errors;
        // trunker's banner comes first, as on every run.
        std::size_t own = result.output.find(c.first_line);
        ASSERT_NE(own, std::string::npos) << result.output;
        const char* other = std::getenv(c.variable);
        check_libraries(c, result.output.substr(own + c.first_line.size()), other == nullptr || *other == '\0');
    }
}

} // namespace
