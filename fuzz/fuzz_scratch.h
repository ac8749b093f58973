// A scratch directory for in-process fuzz runs, made once per process and
// made the current directory, so that every path a run names is relative to it.
#pragma once

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

// Keeps the directory's path in one function-local static, empty until enter_fuzz_scratch fills it
// and registers its removal at exit. The other helpers move whole files and streams as raw bytes
// and turn a failed check into an abort, which skips exit handlers and so leaves the directory on
// disk.
inline std::filesystem::path& fuzz_scratch_path()
{
    static std::filesystem::path path;
    return path;
}

inline void remove_fuzz_scratch()
{
    std::error_code ignored;
    // Leaves the directory first, since some platforms refuse to delete the current one.
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(fuzz_scratch_path(), ignored);
}

inline void enter_fuzz_scratch(const char* prefix)
{
    if (!fuzz_scratch_path().empty())
        return;
    std::random_device seed;
    fuzz_scratch_path() =
        std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(seed()));
    std::filesystem::create_directories(fuzz_scratch_path());
    std::filesystem::current_path(fuzz_scratch_path());
    // Registered after the path static was constructed, so the handler runs before that static is
    // destroyed.
    std::atexit(remove_fuzz_scratch);
}

inline void put_file(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string file_bytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline std::string console_text(std::FILE* console)
{
    std::string text;
    // The stream stands where the last write ended, and switching from writing to reading needs a
    // reposition.
    std::rewind(console);
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, console)) > 0)
        text.append(chunk, got);
    return text;
}

[[noreturn]] inline void fuzz_failure(const std::string& why)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", why.c_str());
    std::abort();
}
