// --exclude's shell patterns, and where in a path they are met.
#include "path_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the matcher on single patterns first, then the exclusion rule that applies a list of
// patterns to whole paths.
TEST(ShellPattern, MatchesAsTheShellDoes)
{
    struct pattern_case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // A star matches empty text and also crosses slashes, letter case counts, and a bracket that
    // is never closed stands for itself.
    const std::vector<pattern_case> cases = {
        {"*.bak", "notes.bak", true},   {"*.bak", "notes.bak~", false}, {"*", "", true},
        {"a*b*c", "aXbYc", true},       {"a*b*c", "aXbY", false},       {"?.txt", "a.txt", true},
        {"?.txt", ".txt", false},       {"[ab].c", "b.c", true},        {"[a-c]x", "dx", false},
        {"[!a-c]x", "dx", true},        {"[!a-c]x", "bx", false},       {"[abc", "[abc", true},
        {"*/x", "a/b/x", true},         {"CVS", "cvs", false},          {"**", "a/b", true},
    };
    for (const pattern_case& c : cases)
        EXPECT_EQ(shell_pattern_matches(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
}

TEST(ShellPattern, ExcludesAtAnyDepthAndFoldersWithTheirFiles)
{
    const std::vector<std::string> patterns = {"*.o", "CVS", "build/tmp"};
    EXPECT_TRUE(excluded_by(patterns, "src/deep/main.o"));
    EXPECT_TRUE(excluded_by(patterns, "src/CVS/Entries"));
    // A pattern with a slash may start at any folder: build/tmp is met below x, and takes the file
    // a with it.
    EXPECT_TRUE(excluded_by(patterns, "x/build/tmp/a"));
    EXPECT_FALSE(excluded_by(patterns, "src/main.c"));
    // A pattern must cover whole path parts, so CVS does not exclude CVSROOT, nor build/tmp the
    // file build/tmpfile.
    EXPECT_FALSE(excluded_by(patterns, "src/CVSROOT/a"));
    EXPECT_FALSE(excluded_by(patterns, "build/tmpfile"));
}

} // namespace
