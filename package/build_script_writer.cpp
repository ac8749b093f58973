/*
 * Builds script lines and tells beforehand whether a text would survive the reader's trimming,
 * comment and end-of-text rules. The checks return a phrase for the first problem met, or nullptr.
 * The builders check nothing themselves, so a caller runs the matching check first.
 * entry_line_problem measures the very line that entry_line makes, which keeps the limit and the
 * output in step.
 */
#include "build_script_writer.h"

#include "build_script.h"

namespace {

constexpr char end_of_text_byte = 0x1A;
// A line piece holds this many characters; the line end may start the next.
constexpr std::size_t longest_line = SCRIPT_LINE_BUFFER_SIZE - 1;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// What no line can hold, whatever its place.
const char* byte_problem(std::string_view text)
{
    for (char c : text) {
        if (c == '\n')
            return "holds a line feed";
        if (c == end_of_text_byte)
            return "holds the byte 1A, which ends a script";
        if (c == '\0')
            return "holds a zero byte";
    }
    return nullptr;
}

const char* field_problem(std::string_view field)
{
    for (char c : field)
        if (is_blank(c))
            return "holds a blank or a tab, which separate fields";
    return byte_problem(field);
}

} // namespace

std::string script_line(std::string_view content)
{
    std::string line(content);
    // Content "a" CR is written as "a" CR CR LF: the reader returns the first CR and folds the
    // other into the line end.
    line += !content.empty() && content.back() == '\r' ? "\r\n" : "\n";
    return line;
}

const char* whole_line_problem(std::string_view text, bool first_line)
{
    // Tested first, since front and back below need at least one character.
    if (text.empty())
        return "is empty, and an empty line is skipped";
    if (text.size() > longest_line)
        return "is longer than 511 bytes";
    if (text.front() == '#')
        return "begins with #, which makes a comment";
    if (is_blank(text.front()) || is_blank(text.back()))
        return "begins or ends with a blank or a tab, which are trimmed";
    if (first_line && text.substr(0, 3) == "\xEF\xBB\xBF")
        return "begins with a UTF-8 byte-order mark, which is skipped";
    return byte_problem(text);
}

const char* entry_line_problem(std::string_view name, std::string_view text2, std::string_view text3,
                               bool starred)
{
    // Without a name the line would begin with a blank, and the reader would take text2 for the
    // path. The test also guards front below.
    if (!starred && name.empty())
        return "has an empty name, which only an empty entry can have";
    // When starred, the "*" written before the name keeps a leading # from making a comment.
    if (!starred && (name.front() == '#' || name.front() == '*'))
        return "has data and a name that begins with # or *";
    // The reader takes a run of blanks as one separator, so the third text would come back as the
    // second.
    if (text2.empty() && !text3.empty())
        return "has an empty second text before a third";
    for (std::string_view field : {name, text2, text3})
        if (const char* problem = field_problem(field))
            return problem;
    // Measured on the finished line, since the star and the separating blanks count towards the
    // limit too.
    if (entry_line(name, text2, text3, starred).size() > longest_line)
        return "needs a line longer than 511 bytes";
    return nullptr;
}

std::string entry_line(std::string_view name, std::string_view text2, std::string_view text3, bool starred)
{
    std::string line = starred ? "*" : "";
    line += name;
    if (!text2.empty() || !text3.empty())
        line.append(" ").append(text2);
    if (!text3.empty())
        line.append(" ").append(text3);
    return line;
}
