// patchscript page: the template's places filled once each, the kit and
// the readme as base64 that decodes to their bytes, the title and the
// kit's name as HTML text, nothing filled in read as a place again; and
// the slips: a script for a kit, -o naming the kit or the readme, a
// damaged kit, a missing or foreign template, a missing readme. A page
// that is not made leaves no file.
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string page_template =
    "<title>@TRN_TITLE@</title>\n<h1>@TRN_TITLE@</h1>\n<span>@TRN_KIT_NAME@</span>\n"
    "<k>@TRN_KIT@</k>\n<r>@TRN_README@</r>\nan @ alone, and @TRN_OTHER@ kept\n";

std::string base64_decoded(const std::string& text)
{
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        std::size_t digit = digits.find(c);
        if (digit == std::string::npos)
            return "<not base64>";
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return bytes;
}

std::string between(const std::string& text, const std::string& open, const std::string& close)
{
    std::size_t start = text.find(open);
    if (start == std::string::npos)
        return "<missing>";
    start += open.size();
    return text.substr(start, text.find(close, start) - start);
}

class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_tree(dir / "orig", {{"GAME.EXE", pattern_bytes(5000, 1)}, {"OLD.TXT", "old"}});
        std::string fixed = pattern_bytes(5000, 1);
        fixed[100] = 'x';
        write_tree(dir / "mod", {{"GAME.EXE", fixed}, {"NEW.TXT", "new"}});
        ASSERT_EQ(run({"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
        write_file(dir / "template.html", page_template);
        // Relative, so a launcher's own idea of absolute paths does not matter.
        setenv("TRN_KIT_PAGE", "template.html", 1);
    }
    void TearDown() override { unsetenv("TRN_KIT_PAGE"); }

    program_result run(const std::vector<std::string>& args) { return run_companion(patchscript_program(), args, dir.path()); }

    scratch_dir dir;
};

TEST_F(PageTest, FillsEachPlaceOnceWithTextAndBase64)
{
    // Bytes of CP437 and every byte value, and places' names in the title
    // and the readme: none is read as a place.
    std::string readme = "Caf\x82 @TRN_KIT@\r\n";
    for (int byte = 0; byte < 256; ++byte)
        readme += static_cast<char>(byte);
    write_file(dir / "readme.txt", readme);
    program_result made = run({"page", "--title", "@TRN_README@ <b>\"A\" & 'B'</b>", "--readme", "readme.txt", "-o",
                               "fix.html", "fix.kit"});
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.output, "");
    std::string page = read_file(dir / "fix.html");
    const std::string title = "@TRN_README@ &lt;b&gt;&quot;A&quot; &amp; &#39;B&#39;&lt;/b&gt;";
    EXPECT_EQ(between(page, "<title>", "</title>"), title);
    EXPECT_EQ(between(page, "<h1>", "</h1>"), title);
    EXPECT_EQ(between(page, "<span>", "</span>"), "fix.kit");
    EXPECT_EQ(base64_decoded(between(page, "<k>", "</k>")), read_file(dir / "fix.kit"));
    EXPECT_EQ(base64_decoded(between(page, "<r>", "</r>")), readme);
    EXPECT_NE(page.find("\nan @ alone, and @TRN_OTHER@ kept\n"), std::string::npos);
    EXPECT_EQ(page.find_first_of("<>&\"'", page.find("<k>") + 3), page.find("</k>"));
}

TEST_F(PageTest, TheTitleIsTheKitSNameUnlessGivenAndNoReadmeIsEmpty)
{
    fs::create_directory(dir / "kits");
    fs::copy_file(dir / "fix.kit", dir / "kits" / "Game & Fix.kit");
    program_result made = run({"page", "-o", "fix.html", "kits/Game & Fix.kit"});
    ASSERT_EQ(made.status, 0) << made.errors;
    std::string page = read_file(dir / "fix.html");
    EXPECT_EQ(between(page, "<title>", "</title>"), "Game &amp; Fix");
    EXPECT_EQ(between(page, "<span>", "</span>"), "Game &amp; Fix.kit");
    EXPECT_EQ(between(page, "<r>", "</r>"), "");
}

TEST_F(PageTest, SlipsAreRefusedAndLeaveNoPage)
{
    write_file(dir / "script.txt", "FILE GAME.EXE\nVER 00000000 00\n");
    write_file(dir / "readme.txt", "read me\n");
    std::string damaged = read_file(dir / "fix.kit");
    damaged.replace(damaged.find("TRN fix kit 1"), 13, "TRN fix kit 9");
    write_file(dir / "damaged.kit", damaged);
    write_file(dir / "foreign.html", "<title>@TRN_TITLE@</title>\n");
    struct slip {
        std::vector<std::string> args;
        std::string template_path;  // "" for the usual one
        int status;
        std::string said;  // a part of standard error
        std::string untouched;  // a file that must keep its bytes
    };
    const std::vector<slip> slips = {
        {{"page", "fix.kit"}, "", 2, "page writes the page to the file -o names", ""},
        {{"page", "-o", "fix.html", "fix.kit", "fix.kit"}, "", 2, "page takes one kit", ""},
        {{"page", "--title", "two\nlines", "-o", "fix.html", "fix.kit"}, "", 2, "--title needs a text on one line", ""},
        {{"page", "--title", "bad \xff", "-o", "fix.html", "fix.kit"}, "", 2, "(UTF-8, no control characters)", ""},
        {{"check", "--title", "T", "fix.kit"}, "", 2, "--title and --readme are for page", ""},
        {{"page", "-o", "fix.html", "script.txt"}, "", 1, "script.txt: is not a fix kit", ""},
        {{"page", "-o", "fix.kit", "fix.kit"}, "", 1, "fix.kit: is the kit the page is made of, and is not replaced", "fix.kit"},
        {{"page", "--readme", "readme.txt", "-o", "readme.txt", "fix.kit"}, "", 1, "is the readme the page is made of",
         "readme.txt"},
        {{"page", "-o", "fix.html", "damaged.kit"}, "", 3, "damaged.kit: is not a fix kit this version reads", ""},
        {{"page", "-o", "fix.html", "missing.kit"}, "", 3, "missing.kit: cannot be read", ""},
        {{"page", "--readme", "missing.txt", "-o", "fix.html", "fix.kit"}, "", 3, "missing.txt: cannot be read", ""},
        {{"page", "-o", "fix.html", "fix.kit"}, "missing.html", 3,
         "missing.html: cannot be read: No such file or directory (the page's template, which the web build makes)", ""},
        {{"page", "-o", "fix.html", "fix.kit"}, "foreign.html", 3, "foreign.html: is not the fix-kit page's template", ""},
    };
    for (const slip& s : slips) {
        // A Windows program gets its arguments as Unicode: no title reaches
        // it that is not UTF-8.
        if (testing_windows_programs() && s.said == "(UTF-8, no control characters)")
            continue;
        std::string before = s.untouched.empty() ? "" : read_file(dir / s.untouched);
        setenv("TRN_KIT_PAGE", s.template_path.empty() ? "template.html" : s.template_path.c_str(), 1);
        program_result result = run(s.args);
        std::string shown;
        for (const std::string& arg : s.args)
            shown += arg + " ";
        EXPECT_EQ(result.status, s.status) << shown << ": " << result.errors;
        EXPECT_NE(result.errors.find(s.said), std::string::npos) << shown << ": " << result.errors;
        if (s.status != 2) {  // a wrong command line is followed by the verb's usage
            EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        }
        EXPECT_FALSE(fs::exists(dir / "fix.html")) << shown;
        fs::remove(dir / "fix.html");  // so that one fault shows once
        if (!s.untouched.empty()) {
            EXPECT_EQ(read_file(dir / s.untouched), before) << shown;
        }
    }
}

} // namespace
