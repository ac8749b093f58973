// The verbs of untrunker, each in a file of its own. Each returns the exit
// status; results go to out, errors to err, one line each.
#pragma once

#include "name_tree.h"
#include "named_digest.h"
#include "package_reader.h"
#include "package_walk.h"

#include <cstdio>
#include <string>
#include <vector>

struct command_context {
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    std::string package_path;
    std::string second_package_path;  // diff: B
    std::string folder = ".";  // extract: where the files go
    std::vector<std::string> names;   // extract, cat, list, sums: the entries asked for
    bool json = false;         // list: JSON Lines
    bool names_only = false;   // list: one name a line, nothing else
    bool folder_given = false; // extract: the folder came from -C, every operand after PACKAGE is a NAME
    std::string algorithm = "sha256";  // sums: crc32, md5, sha1 or sha256
    bool force = false;        // extract: replace existing files
    bool keep = false;         // extract: skip existing files
    bool quiet = false;        // extract: errors only
    bool verbose = false;      // extract: every refusal, none summed up
    std::string output;        // convert: the archive written
    std::string format;        // convert: --format, else told by the output's ending
};

int list_package(const command_context& context);
int test_package(const command_context& context);
int extract_package(const command_context& context);
int cat_entries(const command_context& context);
int print_sums(const command_context& context);
int diff_packages(const command_context& context);
int write_rebuild_script(const command_context& context);
int convert_package(const command_context& context);

// Shared by the verbs: opening the package, and the one line that reports
// why it cannot be read or where it is damaged.
bool open_package(const command_context& context, const std::string& path, package_source& source,
                  std::size_t read_ahead);
bool open_package(const command_context& context, package_source& source, std::size_t read_ahead);
int report_damage(const command_context& context, const package_damage& damage);
int report_damage(const command_context& context, const std::string& path, const package_damage& damage);
// Reports an entry that could not be handled; returns exit_negative.
int report_entry(const command_context& context, const entry_head& entry, const std::string& what);

// Shared by sums and convert, which list or pack the files extract writes
// (extract_plan.h): the entry's data digested (false, damage set, when the
// package breaks).
bool digest_entry(digest_kind kind, package_source& source, entry_head& entry, unsigned char* block,
                  std::string& digest, package_damage& damage);
