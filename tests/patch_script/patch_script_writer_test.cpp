// The lines patchscript writes read back, through patch's own parser, to
// the command, offset and bytes written.
#include "command_parser.h"
#include "patch_script_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the form each written line must have, ended by a newline and at most 255 characters with
// it, before handing it to the parser.
patch_command parse(std::string line)
{
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_LE(line.size(), 255u) << "a line must stay within one piece";
    // Static, so the text outlives the call and a command that points into it stays usable. The
    // next call replaces it, so a result must be used up before parse is called again.
    static std::string kept;
    kept = line;
    return parse_command_line(kept.c_str());
}

TEST(PatchScriptWriter, LinesReadBackAsWritten)
{
    std::vector<unsigned char> bytes(BYTES_PER_LINE);
    // The values run 5, 42, 79 and on, wrapping at 256. As 37 is odd, none repeats within 256
    // bytes, so a swapped or lost pair shows.
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<unsigned char>(k * 37 + 5);
    for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{0x102a}, LARGEST_LINE_OFFSET}) {
        for (bool change : {false, true}) {
            std::string line = change ? change_line(offset, bytes.data(), bytes.size())
                                      : verify_line(offset, bytes.data(), bytes.size());
            patch_command command = parse(line);
            EXPECT_EQ(command.kind, change ? command_kind::change : command_kind::verify);
            EXPECT_EQ(static_cast<std::uint64_t>(command.offset), offset);
            unsigned char decoded[BYTES_PER_LINE];
            // The count is asserted first, because the next line reads that many bytes of an array
            // that starts out unset.
            ASSERT_EQ(decode_byte_string(command.bytes, decoded), bytes.size());
            EXPECT_EQ(std::vector<unsigned char>(decoded, decoded + bytes.size()), bytes);
        }
    }
    patch_command file = parse(file_line("DATA\\GAME.EXE"));
    EXPECT_EQ(file.kind, command_kind::file);
    EXPECT_EQ(std::string(file.path), "DATA\\GAME.EXE");
    EXPECT_EQ(parse(comment_line(std::string(250, 'c'))).kind, command_kind::skipped);
}

TEST(PatchScriptWriter, PathsNoFileLineCanCarry)
{
    // A blank or tab would end the operand early, so a b would read back as a.
    for (const std::string& path : {std::string(""), std::string("a b"), std::string("a\tb"), std::string(";x"),
                                    std::string("ends\r"), std::string("a\x1a"), std::string(250, 'p')})
        EXPECT_NE(file_path_problem(path), nullptr) << path;
    // The longest path that fits: FILE and a blank take 5 characters, the path 249 and the newline
    // 1, which makes 255.
    EXPECT_EQ(file_path_problem(std::string(249, 'p')), nullptr);
    EXPECT_EQ(file_path_problem("dir/sub\\file.bin"), nullptr);
}

} // namespace
