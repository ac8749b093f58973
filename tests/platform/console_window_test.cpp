// The window that stays open: one line and a wait for Enter where the
// console is the program's own, nothing at all where it is not.
#include "console_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string written(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

TEST(ConsoleWindow, WaitsForEnterOnlyInAConsoleOfItsOwn)
{
    for (bool own : {true, false}) {
        SCOPED_TRACE(own);
        std::FILE* console = std::tmpfile();
        std::FILE* input = std::tmpfile();
        ASSERT_NE(console, nullptr);
        ASSERT_NE(input, nullptr);
        std::fputs("\nmore after Enter\n", input);
        std::rewind(input);
        keep_window_open(console, input, own);
        EXPECT_EQ(written(console), own ? "Press Enter to close this window.\n" : "");
        // One line was read where it waited, none where it did not.
        std::fseek(input, 0, SEEK_CUR);
        EXPECT_EQ(std::ftell(input), own ? 1 : 0);
        std::fclose(console);
        std::fclose(input);
    }
}

TEST(ConsoleWindow, TheEndOfInputEndsTheWait)
{
    std::FILE* console = std::tmpfile();
    std::FILE* input = std::tmpfile();
    ASSERT_NE(console, nullptr);
    ASSERT_NE(input, nullptr);
    keep_window_open(console, input, true);  // returns: nothing to read
    EXPECT_EQ(written(console), "Press Enter to close this window.\n");
    std::fclose(console);
    std::fclose(input);
}

#ifndef _WIN32
TEST(ConsoleWindow, ATerminalIsNeverTheProgramsOwn)
{
    EXPECT_FALSE(console_is_the_programs_own());
}
#endif

} // namespace
