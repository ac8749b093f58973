/*
 * Gives tests a temporary folder of their own and helpers to fill it and read it back. Files are
 * written and read in binary mode, so contents compare byte for byte, and a file that cannot be
 * opened throws instead of passing as empty.
 */
#include "scratch_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::atomic<unsigned> scratch_counter{0};

} // namespace

scratch_dir::scratch_dir()
{
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::ostringstream name;
    // The counter separates folders made within one clock tick of the same process.
    name << "trunker-test-" << stamp << "-" << scratch_counter++;
    path_ = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(path_);
}

scratch_dir::~scratch_dir()
{
    // An error code is passed because an exception leaving a destructor would end the test
    // program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void make_sparse_file(const std::filesystem::path& path, std::uint64_t length)
{
    write_file(path, "");
    std::filesystem::resize_file(path, length);
}

std::string pattern_bytes(std::size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        // Steps modulo 2^32 and keeps the top byte, since the low bits of such a generator repeat
        // after few steps. Seed 0 starts at state 1, and the first step gives 1015568748, whose
        // top byte is 60.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

void write_tree(const std::filesystem::path& folder, const file_tree& files)
{
    std::filesystem::create_directories(folder);
    for (const auto& [path, bytes] : files) {
        std::filesystem::create_directories((folder / path).parent_path());
        write_file(folder / path, bytes);
    }
}

file_tree read_tree(const std::filesystem::path& folder)
{
    file_tree files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string path = std::filesystem::relative(entry.path(), folder).generic_string();
        if (entry.is_regular_file())
            files[path] = read_file(entry.path());
        else if (entry.is_directory() && std::filesystem::is_empty(entry.path()))
            files[path + "/"] = "";
        else if (!entry.is_directory())
            files[path] = "<not a regular file>";
    }
    return files;
}
