// The rule by which NAMEs select entries: names, folders and DOS patterns,
// and no guess between two spellings.
#include "entry_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(EntrySelection, PatternsMatchAsDosWould)
{
    struct pattern_case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const std::vector<pattern_case> cases = {
        {"*.txt", "README.TXT", true},     {"*.txt", "DOCS\\A.TXT", false}, {"docs/*", "DOCS\\A.TXT", true},
        {"docs\\?.txt", "docs/a.txt", true}, {"?", "/", false},            {"a*", "a/b", false},
        {"*/*", "a/b", true},              {"*", "", true},                 {"a?c", "ABC", true},
        {"a*c*e", "abcde", true},          {"a*c*e", "abcd", false},
    };
    for (const pattern_case& c : cases)
        EXPECT_EQ(pattern_matches(c.pattern, c.name), c.matches) << c.pattern << " on " << c.name;
    // Many stars against a long name that never matches: the time follows
    // the lengths' product, not their power.
    std::string name(4000, 'a');
    // The name holds no b, so every way of sharing it out among the stars fails. No time is
    // asserted: a matcher that tries them all shows up as a test that does not finish.
    EXPECT_FALSE(pattern_matches("*a*a*a*a*a*a*a*a*a*a*a*a*b", name));
}

TEST(EntrySelection, NamesFoldersAndAmbiguity)
{
    // Entries 0 and 1 differ in case and separator, 2 and 3 in the separator alone. Entry 4 can be
    // reached through its folders.
    const entry_choices entries = index_entries(
        {{0, "DATA\\A.TXT"}, {1, "data/a.txt"}, {2, "SHARED/X"}, {3, "SHARED\\X"}, {4, "Game\\Sub\\B"}});
    struct choice_case {
        const char* asked;
        std::vector<std::uint32_t> entries;
        long single;
        bool ambiguous;
    };
    // A spelling with the right case wins, whatever its separators: DATA/A.TXT takes 0 and leaves
    // 1. Data/A.txt fits both only when case is ignored, so it selects nothing and is ambiguous.
    // Entries 2 and 3 are chosen together, and single is the one whose separator was asked for. A
    // folder gives entries but no single.
    const std::vector<choice_case> cases = {
        {"DATA/A.TXT", {0}, 0, false},   {"Data/A.txt", {}, NO_ENTRY, true},   {"shared/x", {2, 3}, 2, false},
        {"SHARED\\X", {3, 2}, 3, false}, {"game", {4}, NO_ENTRY, false},       {"GAME/SUB/", {4}, NO_ENTRY, false},
        {"data", {1}, NO_ENTRY, false},  {"Data", {}, NO_ENTRY, true},         {"nothing", {}, NO_ENTRY, false},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(c.asked);
        name_choice choice = choose_entries(c.asked, entries);
        // The order of the chosen entries is not part of the rule, so both lists are sorted before
        // they are compared.
        std::vector<std::uint32_t> sorted = choice.entries;
        std::vector<std::uint32_t> wanted = c.entries;
        std::sort(sorted.begin(), sorted.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(sorted, wanted);
        EXPECT_EQ(choice.single, c.single);
        EXPECT_EQ(choice.ambiguous, c.ambiguous);
    }
}

} // namespace
