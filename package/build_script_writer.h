// Writing build script lines that the reader in build_script.h reads back
// to exactly the texts and fields given. Each check names the reason a text
// cannot be carried, so a caller can refuse with it.
#pragma once

#include <string>
#include <string_view>

// The line's bytes with its line end: LF, or CR LF after content that ends
// in CR, so that the reader, which drops a CR before LF, keeps that CR.
std::string script_line(std::string_view content);

// Why text cannot be a whole significant line (the package name or a
// header text), or nullptr when it can. first_line: the line opens the
// file, where a UTF-8 byte-order mark would be skipped.
const char* whole_line_problem(std::string_view text, bool first_line);

// Why the entry line of these fields cannot be written, or nullptr when it
// can. starred: the line names an empty entry as "*" and the name.
const char* entry_line_problem(std::string_view name, std::string_view text2, std::string_view text3,
                               bool starred);

// The content of that entry line: "*" when starred, the name, then text2
// and text3 after single blanks, trailing empty texts left out.
std::string entry_line(std::string_view name, std::string_view text2, std::string_view text3, bool starred);
