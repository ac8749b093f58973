// --version: the program's own line as it always was, then the libraries
// the build holds, with their versions, and those it left out.
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

// "libarchive 3.6.2" where the build has it, else where it is left out.
std::string library(const char* name, bool built)
{
    return built ? std::string(name) + " [0-9]+(\\.[0-9]+)+" : name;
}

struct version_case {
    const char* title;
    std::function<std::string()> program;
    bool companion;           // reports as the companions do
    std::string first_line;   // exactly
    std::vector<std::string> built;
    std::vector<std::string> left_out;
};

std::string expected_libraries(const version_case& c)
{
    std::string with;
    for (const std::string& name : c.built)
        with += (with.empty() ? "" : ", ") + name;
    std::string without;
    for (const std::string& name : c.left_out)
        without += (without.empty() ? "" : ", ") + name;
    if (with.empty())
        return "built without " + without + "\n";
    return "built with " + with + (without.empty() ? "" : "; without " + without) + "\n";
}

TEST(Version, NamesTheLibrariesOfTheBuild)
{
    const bool archives = TRN_BUILT_WITH_LIBARCHIVE != 0;
    const bool lzma = TRN_BUILT_WITH_LIBLZMA != 0;
    const bool bzip2 = TRN_BUILT_WITH_LIBBZ2 != 0;
    std::vector<version_case> cases = {
        {"trunker", trunker_program, false, "trunker 1.0\n", {}, {}},
        {"untrunker", untrunker_program, true, "untrunker 1.0\n", {library("libgcrypt", true)}, {}},
        {"patchscript", patchscript_program, true, "patchscript 1.0\n", {library("libgcrypt", true)}, {}},
    };
    (archives ? cases[0].built : cases[0].left_out).push_back(library("libarchive", archives));
    (archives ? cases[1].built : cases[1].left_out).push_back(library("libarchive", archives));
    (lzma ? cases[2].built : cases[2].left_out).push_back(library("liblzma", lzma));
    (bzip2 ? cases[2].built : cases[2].left_out).push_back(library("libbz2", bzip2));
    for (const version_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        program_result result = c.companion ? run_companion(c.program(), {"--version"}, dir.path())
                                            : run_program(c.program(), {"--version"}, dir.path(), {}, true);
        EXPECT_EQ(result.status, 0) << result.errors;
        std::string output = result.output;
        // trunker's banner comes first, as on every run.
        std::size_t own = output.find(c.first_line);
        ASSERT_NE(own, std::string::npos) << output;
        std::string libraries = output.substr(own + c.first_line.size());
        EXPECT_TRUE(std::regex_match(libraries, std::regex(expected_libraries(c)))) << libraries;
    }
}

} // namespace
