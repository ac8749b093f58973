// A changed copy of a package, written whole into a new file: its header
// texts and declared slots set, and its entries given in order, each either
// an entry of the old package, copied as it lies (texts, lengths and blocks
// byte for byte; neighbours in one piece), or new texts and data from an
// input. Every package changed by its entries is written through this:
// trunker's --update, --delete and --from, and a fix kit's new packages.
// Replacing the package (beside it, guarded, renamed in) stays the
// caller's, and so do the words of a failure.
#pragma once

#include "input_file.h"
#include "package_reader.h"
#include "package_stream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Opens the input of a new entry when its turn comes (a file, an archive's
// member, a kit's entry): input.length bytes are read, and the writer
// closes it. An input left unopened fails the edit.
using entry_opener = std::function<void(input_file& input)>;

struct edited_entry {
    const entry_head* old = nullptr;  // copied as it lies in the old package
    // Else the new entry: its texts, and its data through open.
    std::string name;
    std::string text2;
    std::string text3;
    entry_opener open;
};

struct package_edit {
    std::string text1;
    std::string text2;
    std::uint32_t declared = 0;  // slots the result declares; at least its entries
    std::vector<edited_entry> entries;
};

enum class edit_failure {
    none,
    too_many_entries,  // more than 65,535 entries or slots
    header_text,       // a header text a package cannot hold (problem says why)
    entry_text,        // a new entry's name or text that it cannot hold
    over_limit,        // the result would pass 4 GiB
    write_failed,      // the new package (error)
    old_unreadable,    // the old package (error)
    input_unreadable,  // a new entry's input could not be opened or read whole
};

struct edit_result {
    edit_failure failure = edit_failure::none;
    int error = 0;                  // errno of the failed read or write; 0 where the system gave none
    const char* problem = nullptr;  // the text's problem (text_problem) for header_text and entry_text
    bool name = false;              // entry_text: the name, not a text
};

// Writes the edited package into package (started, at position 0), reading
// the entries kept from old_file (open, unbuffered), and closes package;
// keeping or discarding it is the caller's. The limits and texts are
// checked before anything is written.
edit_result write_edited_package(package_stream& package, std::FILE* old_file, const package_edit& edit);
