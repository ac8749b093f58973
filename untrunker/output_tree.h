// Files made below the output folder of extract, safely: every folder on
// the way is opened relative to the one before it without following a
// symbolic link, whether the link was there before or an earlier entry made
// it; a file is written unnamed (O_TMPFILE) or under a temporary name in its
// folder and gets its own name only once whole; an existing file is
// replaced only when asked. Platform code of its own: output_tree_posix.cpp (descriptors,
// openat) and output_tree_portable.cpp (the standard library, for Windows).
#pragma once

#include "byte_span.h"
#include "extract_path.h"
#include "regular_file.h"

#include <cstddef>
#include <cstdio>
#include <string>

struct output_tree {
    std::string root_path;
    int root = -1;  // POSIX: the output folder, opened
    // POSIX: the output folder did not exist, and is made as a hidden
    // staging folder beside it (staging_path, root_path then), which gets
    // the folder's name once the tree is whole. Until then nothing is under
    // that name, and files go in with plain exclusive creates.
    bool staging = false;
    std::string final_path;
    // POSIX: the folder the last file went to, kept open, since the
    // entries of one folder usually follow each other.
    std::string folder_key;  // its path below the root
    int folder = -1;
    bool unnamed_files = true;  // POSIX: the file system makes O_TMPFILE files
};

struct output_file {
    int folder = -1;      // POSIX: the file's folder, the tree's
    int descriptor = -1;  // POSIX: the temporary file
    bool unnamed = false; // POSIX: made with O_TMPFILE: no name until it is whole
    bool direct = false;  // POSIX: made under its final name in a staging folder
    std::FILE* stream = nullptr;  // portable: the temporary file
    std::string folder_path;      // portable: the file's folder
    std::string temporary_name;
    std::string final_name;
    file_identity identity;       // once kept: the file made, where the system tells
};

enum class output_result {
    done,
    exists,         // the final name exists and replacing was not asked for
    link_in_the_way,  // a folder on the way is a symbolic link (or no folder)
    failed,         // errno tells why
};

// Opens the output folder; where it is missing, its parents are made and
// the tree is built in a staging folder beside it (POSIX).
bool open_output_tree(const std::string& folder, output_tree& tree);
void close_output_tree(output_tree& tree);

// A staging tree gets the folder's name (closed first); false, errno set,
// where that fails (EEXIST: something took the name meanwhile; the staging
// folder then stays). True at once for a tree that is no staging tree.
bool publish_output_tree(output_tree& tree);
// A staging tree is removed with all in it (closed first).
void discard_output_tree(output_tree& tree);

// Opens or makes the folders of path below the root and creates the
// temporary file in the last of them, exclusively: a name someone else
// made (a link, say) is never opened.
output_result begin_output_file(output_tree& tree, const extract_path& path, output_file& file);

// Writes count bytes to the temporary file; false (errno set) on failure.
bool write_output_file(output_file& file, const unsigned char* bytes, std::size_t count);

// Writes the spans' bytes in order: one vectored write where the system
// has them, so bytes that lie in a mapping are never copied first.
bool write_output_spans(output_file& file, const byte_span* spans, std::size_t count);

// Gives the temporary file its final name, and its identity to file. With
// replace, whatever has the name is replaced (a link itself, never what it
// names). Without, exists when the name is taken: the temporary file then
// stays, for the caller to compare or abandon.
output_result finish_output_file(output_file& file, bool replace);

// The regular file that has the temporary file's final name now, without
// following a link; not known when nothing (or no regular file) is there.
file_identity identity_at_final_name(const output_file& file);

// True when anything (a file, a link, a FIFO) has the final name now.
bool final_name_taken(const output_file& file);

// True when the temporary file holds exactly the bytes that other holds
// from its current position to its end.
bool output_file_equals(output_file& file, std::FILE* other);

// Closes and removes the temporary file.
void abandon_output_file(output_file& file);

// Opens the file extract made below the root for reading: through no link,
// without waiting on what is not a regular file (refused), and only when it
// is still the file of that identity (where the system tells identities).
std::FILE* open_output_for_reading(output_tree& tree, const extract_path& path, const file_identity& expected);
