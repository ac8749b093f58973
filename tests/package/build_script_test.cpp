// Rules of the build script reader that whole runs show poorly: pieces of
// long lines, the DOS convention at buffer edges, the declared count.
#include "build_script.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every trimmed line of a script, comments and blank lines included.
std::vector<std::string> trimmed_lines(const std::string& script_bytes)
{
    scratch_dir dir;
    write_file(dir / "s", script_bytes);
    dos_text script;
    EXPECT_TRUE(open_dos_text(script, (dir / "s").string().c_str()));
    std::vector<std::string> lines;
    char buffer[SCRIPT_LINE_BUFFER_SIZE];
    std::string_view line;
    while (read_trimmed_line(buffer, sizeof buffer, script, line))
        lines.emplace_back(line);
    // The loop stops at the first false, so this check tells the end of the script from a read
    // that failed halfway.
    EXPECT_FALSE(script.read_failed);
    close_dos_text(script);
    return lines;
}

TEST(BuildScriptLines, LongLinesComeInPiecesOf511)
{
    using lines = std::vector<std::string>;
    // 600 letters come as 511 and 89; the line end closes the second piece and adds no empty line.
    EXPECT_EQ(trimmed_lines(std::string(600, 'a') + "\n"), (lines{std::string(511, 'a'), std::string(89, 'a')}));
    // Two full pieces and no line end: the end of the file must not yield a third, empty one.
    EXPECT_EQ(trimmed_lines(std::string(1022, 'b')), (lines{std::string(511, 'b'), std::string(511, 'b')}));
    // The first piece is full before the line end is reached, so the next read finds only that
    // line end and gives an empty line ahead of d.
    EXPECT_EQ(trimmed_lines(std::string(511, 'c') + "\nd\n"), (lines{std::string(511, 'c'), "", "d"}));
    // The second piece is trimmed as a line of its own.
    EXPECT_EQ(trimmed_lines(std::string(511, 'e') + "   f  \n"), (lines{std::string(511, 'e'), "f"}));
}

TEST(BuildScriptLines, DosConventionAtEveryBufferEdge)
{
    // Move a CR LF across the reader's 4096-byte chunks: it stays one line end.
    for (std::size_t before = 4090; before < 4100; ++before) {
        SCOPED_TRACE(before);
        std::string script;
        // Lines of 100 bytes bring the script to 4000, and 90 to 99 y's fill it up to before, so
        // no line nears the 511 limit. With before at 4095 the CR is the last byte of one chunk
        // and the LF the first of the next.
        while (script.size() + 100 < before)
            script += std::string(99, 'x') + "\n";
        script += std::string(before - script.size(), 'y');
        script += "\r\nlast\r";
        std::vector<std::string> lines = trimmed_lines(script);
        ASSERT_GE(lines.size(), 2u);
        // A CR with no LF after it is text, and trimming leaves it in place, even as the last byte
        // of the file.
        EXPECT_EQ(lines.back(), "last\r");
        for (std::size_t k = 0; k + 1 < lines.size(); ++k)
            EXPECT_EQ(lines[k].find('\r'), std::string::npos) << "line " << k;
    }
}

TEST(BuildScriptLines, SignificantLinesSkipBlanksAndComments)
{
    scratch_dir dir;
    // A # opens a comment only as the first character after leading blanks; in "A # b" it belongs
    // to the line. The closing # line must be skipped too, so that the last read returns false.
    write_file(dir / "s", "\n \t\n# c\n   # c\nA # b\n\t\tB\n#\n");
    dos_text script;
    ASSERT_TRUE(open_dos_text(script, (dir / "s").string().c_str()));
    char buffer[SCRIPT_LINE_BUFFER_SIZE];
    std::string_view line;
    ASSERT_TRUE(read_script_line(buffer, sizeof buffer, script, line));
    EXPECT_EQ(line, "A # b");
    ASSERT_TRUE(read_script_line(buffer, sizeof buffer, script, line));
    EXPECT_EQ(line, "B");
    EXPECT_FALSE(read_script_line(buffer, sizeof buffer, script, line));
    close_dos_text(script);
}

TEST(BuildScriptCount, DecimalModulo65536)
{
    struct count_case {
        const char* line;
        std::uint16_t count;
    };
    // After an optional sign, digits count up to the first other character, and the value wraps at
    // 65536: both 65537 and -65535 give 1. The twenty nines are one less than 10^20, a multiple of
    // 65536, so they give 65535, and 1 when negated.
    const count_case cases[] = {
        {"12", 12},          {"12abc", 12},        {"12 entries", 12},  {"abc", 0},
        {"", 0},             {"-", 0},             {"+5", 5},           {"-1", 65535},
        {"-65535", 1},       {"65535", 65535},     {"65536", 0},        {"65537", 1},
        {"007", 7},          {"\r7", 7},           {"1 2", 1},          {"0x10", 0},
        {"99999999999999999999", 65535},           {"-99999999999999999999", 1},
    };
    for (const count_case& c : cases)
        EXPECT_EQ(parse_declared_count(c.line), c.count) << '"' << c.line << '"';
}

TEST(BuildScriptFields, SplitAtRunsOfBlanks)
{
    struct field_case {
        const char* line;
        const char* path;
        const char* text2;
        const char* text3;
    };
    // A run of spaces and tabs is one separator, missing fields come back empty, and words past
    // the third are dropped. The star stays in the path, and # has no meaning here.
    const field_case cases[] = {
        {"A", "A", "", ""},
        {"A.EXE  X", "A.EXE", "X", ""},
        {"A\tX\t \tY", "A", "X", "Y"},
        {"A X Y Z W", "A", "X", "Y"},
        {"*README.TXT", "*README.TXT", "", ""},
        {"a#b c#d", "a#b", "c#d", ""},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.line);
        entry_fields fields = split_entry_line(c.line);
        EXPECT_EQ(fields.path, c.path);
        EXPECT_EQ(fields.text2, c.text2);
        EXPECT_EQ(fields.text3, c.text3);
    }
}

} // namespace
