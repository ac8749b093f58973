// An independent reader of TRN packages for the tests. It shares no code with
// trunker and checks every invariant of the layout while it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct read_entry {
    std::uint32_t offset = 0;  // where its name begins
    std::string name;
    std::string text2;
    std::string text3;
    std::vector<std::uint32_t> block_lengths;
    std::uint64_t data_size = 0;
    bool data_all_zero = true;
    std::string data;  // empty when read by parse_package_file
};

struct read_package {
    std::uint32_t declared_count = 0;  // slots reserved in the table
    std::uint32_t text1_offset = 0;
    std::uint32_t text2_offset = 0;
    std::string text1;
    std::string text2;
    std::vector<read_entry> entries;
    std::string unused_slots;  // the bytes of the slots beyond entry_count
};

// Reads a whole package; on a broken invariant returns false and says which
// in error.
bool parse_package(const std::string& bytes, read_package& package, std::string& error);

// Called with each data block of entry k (from 0) as it is read; false stops
// the reading with an error.
using block_visitor = std::function<bool(std::size_t entry, const std::string& block)>;

// The same for a package file of any size, without keeping the entries' data;
// each block goes to visit_block, when there is one.
bool parse_package_file(const std::string& path, read_package& package, std::string& error,
                        const block_visitor& visit_block = nullptr);
