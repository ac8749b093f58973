// ASCII letter case, the only case DOS knows: two names that differ in it
// alone are one name to DOS, and bytes above 0x7F are as they are. Every
// comparison of names "as DOS would" folds through here, and "folded"
// means dos_folded everywhere.
#pragma once

#include <string>
#include <string_view>

inline char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// One byte of a folded name: ASCII letters upper case, "\" as "/".
inline char dos_folded_byte(char c)
{
    return c == '\\' ? '/' : ascii_upper(c);
}

// The key under which DOS takes two names for one.
inline std::string dos_folded(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = dos_folded_byte(c);
    return folded;
}

// Whether name begins with a drive letter and its colon ("C:", "c:").
inline bool begins_with_drive_letter(std::string_view name)
{
    char first = name.empty() ? '\0' : ascii_upper(name[0]);
    return name.size() >= 2 && first >= 'A' && first <= 'Z' && name[1] == ':';
}
