// Which stored names extract writes, and where.
#include "extract_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// check_extract_path returns nullptr for a name it accepts and a problem text for one it refuses.
// The joined path is looked at only after acceptance, and it uses / under both sets of rules.
TEST(ExtractPath, NamesAndWhereTheyGo)
{
    struct name_case {
        std::string name;
        path_rules rules;
        const char* joined;  // nullptr: refused
    };
    // One character more than the longest component that is accepted, 255.
    const std::string long_component(256, 'x');
    // Empty and . components are dropped inside a name, so a//b/./c becomes a/b/c, but a name that
    // ends in a separator or in /. is refused. A .. component is refused even where the path would
    // stay inside, as in a\..\x, while a..b is an ordinary name. One letter before a colon is
    // refused under posix rules too; ab:c only under windows rules. There, device names are
    // refused in any case, in any component and with any extension, but CONSOLE and COM0 pass.
    const name_case cases[] = {
        {"readme.txt", path_rules::posix, "readme.txt"},
        {"DATA\\LEVEL1.MAP", path_rules::posix, "DATA/LEVEL1.MAP"},
        {"a/b\\c", path_rules::posix, "a/b/c"},
        {"a//b/./c", path_rules::posix, "a/b/c"},
        {"./a", path_rules::posix, "a"},
        {"a..b/..c", path_rules::posix, "a..b/..c"},
        {"name with blanks", path_rules::posix, "name with blanks"},
        {std::string(255, 'x'), path_rules::posix, nullptr},  // replaced below
        {"", path_rules::posix, nullptr},
        {".", path_rules::posix, nullptr},
        {"./.", path_rules::posix, nullptr},
        {"/etc/passwd", path_rules::posix, nullptr},
        {"\\etc\\passwd", path_rules::posix, nullptr},
        {"C:\\GAME.EXE", path_rules::posix, nullptr},
        {"c:game", path_rules::posix, nullptr},
        {"..", path_rules::posix, nullptr},
        {"../x", path_rules::posix, nullptr},
        {"a/../../x", path_rules::posix, nullptr},
        {"a\\..\\x", path_rules::posix, nullptr},
        {"a/", path_rules::posix, nullptr},
        {"a\\", path_rules::posix, nullptr},
        {"DATA/.", path_rules::posix, nullptr},
        {"DATA\\.", path_rules::posix, nullptr},
        {long_component, path_rules::posix, nullptr},
        {"CON", path_rules::posix, "CON"},
        {"CON", path_rules::windows, nullptr},
        {"nul.txt", path_rules::windows, nullptr},
        {"data\\Com1", path_rules::windows, nullptr},
        {"LPT9.dat", path_rules::windows, nullptr},
        {"COM0", path_rules::windows, "COM0"},
        {"CONSOLE", path_rules::windows, "CONSOLE"},
        {"ab:c", path_rules::posix, "ab:c"},
        {"ab:c", path_rules::windows, nullptr},
        {"what?", path_rules::windows, nullptr},
        {"trailing.", path_rules::windows, nullptr},
        {"DATA\\LEVEL1.MAP", path_rules::windows, "DATA/LEVEL1.MAP"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE("name '" + c.name + "'");
        extract_path path;
        const char* problem = check_extract_path(c.name, c.rules, path);
        // The nullptr in this row does not mean refused: 255 characters are still accepted. The
        // check has to come before the one for nullptr, which would expect a problem here.
        if (c.name == std::string(255, 'x')) {
            EXPECT_EQ(problem, nullptr);
            continue;
        }
        if (c.joined == nullptr) {
            EXPECT_NE(problem, nullptr);
        } else {
            // The problem text is streamed only when the expectation fails, and then it is not
            // nullptr.
            EXPECT_EQ(problem, nullptr) << problem;
            EXPECT_EQ(path.joined, c.joined);
        }
    }
}

} // namespace
