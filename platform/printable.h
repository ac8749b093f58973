// Names and texts from files (a package's entries, a script's paths), made
// safe to print on a terminal: a file must never send it control sequences.
// Bytes below 0x20 and 0x7F are written as escapes: \t, \n and \r for tab,
// line feed and carriage return, \ooo in three octal digits for the others
// (ESC is \033). A backslash stays as it is, as in a DOS path, unless the
// byte after it would read as part of an escape (a backslash, t, n, r, a
// digit 0 to 7, or a byte that is escaped itself): then it is written \\.
// Every other byte is written as it is, so UTF-8 text reads as text, and
// reading the escapes back gives the bytes exactly.
#pragma once

#include <string>
#include <string_view>

std::string printable(std::string_view text);

// Whether text holds a byte that printable escapes (below 0x20, or 0x7F).
bool holds_control_byte(std::string_view text);

// "1 byte", "2 bytes": a count with its noun in the number it takes.
std::string counted(unsigned long long count, const char* one, const char* many);
