// The lines that untrunker's script writes must read back, through
// trunker's own script reader, to exactly the texts and fields written.
#include "build_script.h"
#include "build_script_writer.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct entry_fields_written {
    std::string name;
    std::string text2;
    std::string text3;
    // When set, a star goes in front of the name in the script and reads back as part of the path,
    // so "*B" comes back as "**B".
    bool starred;
};

TEST(BuildScriptWriter, LinesReadBackToTheSameFields)
{
    // Texts that end in CR are the hard ones: the reader takes CR LF as one line end, so their own
    // CR must survive whatever end script_line adds. 511 x's are the longest text that one read
    // returns whole.
    const std::vector<std::string> whole_lines = {
        "out.trn", "OUT.PKG # not a comment", "tab\tand  blanks inside", "bytes \x80\xff\xe9 outside ASCII",
        "ends in CR\r", "CR\rinside", std::string(511, 'x'), "\r",
    };
    // The star carries names that would fail bare: an empty name would leave a blank line, and
    // "#hash" a comment, both skipped by the reader. The last entry makes a line of 1 + 1 + 507 =
    // 509 characters, within the limit of 511.
    const std::vector<entry_fields_written> entries = {
        {"A", "", "", false},
        {"A.EXE", "X", "", false},
        {"A", "x", "y", false},
        {"DATA\\LEVEL1.MAP", "\xe9t\xe9", "\x80", false},
        {"", "", "", true},
        {"", "second", "", true},
        {"*B", "", "", true},
        {"#hash", "t", "u", true},
        {"name", "ends\r", "", false},
        {"name", "two", "ends\r", false},
        {"name\r", "", "", false},
        {"x", std::string(507, 'y'), "", false},
    };
    scratch_dir dir;
    std::string script;
    for (std::size_t k = 0; k < whole_lines.size(); ++k) {
        ASSERT_EQ(whole_line_problem(whole_lines[k], k == 0), nullptr) << k;
        script += script_line(whole_lines[k]);
    }
    for (const entry_fields_written& entry : entries) {
        ASSERT_EQ(entry_line_problem(entry.name, entry.text2, entry.text3, entry.starred), nullptr) << entry.name;
        script += script_line(entry_line(entry.name, entry.text2, entry.text3, entry.starred));
    }
    write_file(dir / "script.txt", script);

    dos_text stream;
    ASSERT_TRUE(open_dos_text(stream, (dir / "script.txt").string().c_str()));
    char buffer[SCRIPT_LINE_BUFFER_SIZE];
    std::string_view line;
    for (const std::string& expected : whole_lines) {
        ASSERT_TRUE(read_script_line(buffer, sizeof buffer, stream, line));
        EXPECT_EQ(std::string(line), expected);
    }
    for (const entry_fields_written& expected : entries) {
        SCOPED_TRACE(expected.name);
        ASSERT_TRUE(read_script_line(buffer, sizeof buffer, stream, line));
        entry_fields fields = split_entry_line(line);
        std::string path(fields.path);
        EXPECT_EQ(path, (expected.starred ? "*" : "") + expected.name);
        EXPECT_EQ(std::string(fields.text2), expected.text2);
        EXPECT_EQ(std::string(fields.text3), expected.text3);
    }
    // A text that the writer let spill into an extra line at the end would show here.
    EXPECT_FALSE(read_script_line(buffer, sizeof buffer, stream, line));
    close_dos_text(stream);
}

TEST(BuildScriptWriter, TextsNoLineCanCarryAreRefused)
{
    // Written as they are, these would read back changed: empty and # lines are skipped, outer
    // blanks are trimmed, a line feed splits the text, and 512 characters come in two pieces.
    const std::vector<std::string> whole_lines = {
        "", "#comment", " leading", "trailing\t", "line\nfeed", "end\x1aof text", std::string(512, 'x'),
    };
    for (const std::string& text : whole_lines)
        EXPECT_NE(whole_line_problem(text, false), nullptr) << text;
    // The second argument says whether the text is the script's first line. A UTF-8 byte order
    // mark is refused only there; further down the same bytes are plain text.
    EXPECT_NE(whole_line_problem("\xEF\xBB\xBFmarked", true), nullptr);
    EXPECT_EQ(whole_line_problem("\xEF\xBB\xBFmarked", false), nullptr);

    // With text2 empty, c would be read as text2, since a run of blanks is one separator, and "c
    // d" would lose its d even with a star. The last two lines are one character too long: 1 + 1 +
    // 510 = 512, and with the star 1 + 1 + 1 + 509 = 512.
    const std::vector<entry_fields_written> entries = {
        {"", "", "", false},
        {"#hash", "", "", false},
        {"*star", "", "", false},
        {"a b", "", "", false},
        {"a", "b\tc", "", false},
        {"a", "", "c", false},
        {"a", "b", "c d", true},
        {"a\x1a", "", "", false},
        {"x", std::string(510, 'y'), "", false},
        {"x", std::string(509, 'y'), "", true},
    };
    for (const entry_fields_written& entry : entries)
        EXPECT_NE(entry_line_problem(entry.name, entry.text2, entry.text3, entry.starred), nullptr) << entry.name;
}

} // namespace
