// A fresh directory per test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// A file of the given length that holds no data blocks on disk.
void make_sparse_file(const std::filesystem::path& path, std::uint64_t length);

// Deterministic, incompressible-looking bytes.
std::string pattern_bytes(std::size_t count, unsigned seed);

// A folder's files by their paths below it ("/" between parts); an empty
// folder as its path and "/", anything else as "<not a regular file>".
using file_tree = std::map<std::string, std::string>;

// Writes the files, making the folders they need.
void write_tree(const std::filesystem::path& folder, const file_tree& files);
file_tree read_tree(const std::filesystem::path& folder);
