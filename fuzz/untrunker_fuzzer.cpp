// Fuzzes untrunker in-process over a fuzzed package file. Every verb must end
// with a status, never a crash or a hang; test must call the package sound
// exactly when the tests' independent reader accepts it; extract must make
// nothing outside its folder; and whenever script writes a script, trunker
// run on it in the extracted folder must rebuild the package byte for byte.
#include "build_run.h"
#include "fuzz_scratch.h"
#include "support/package_reader.h"
#include "untrunker_run.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

int run_verb(const char* verb, const char* extra, std::string* out_text = nullptr)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr)
        fuzz_failure("no console files");
    const char* argv[] = {"untrunker", verb, "p.trn", extra};
    int status = run_untrunker(extra != nullptr ? 4 : 3, argv, out, err);
    if (out_text != nullptr)
        *out_text = console_text(out);
    std::fclose(out);
    std::fclose(err);
    if (status < 0 || status > 3)
        fuzz_failure("status " + std::to_string(status) + " from " + verb);
    return status;
}

std::size_t entries_beside_the_folder()
{
    std::size_t count = 0;
    for (const auto& item : std::filesystem::directory_iterator("."))
        if (item.path().filename() != "out")
            ++count;
    return count;
}

void check_rebuild(const std::string& package)
{
    std::string script;
    if (run_verb("script", nullptr, &script) != 0)
        return;
    put_file("script.txt", script);
    std::FILE* console = std::tmpfile();
    std::string script_path = std::filesystem::absolute("script.txt").string();
    const char* argv[] = {"trunker", script_path.c_str()};
    std::error_code ignored;
    std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path("out");
    run_trunker(2, argv, console);
    std::fclose(console);
    std::filesystem::current_path(here);
    if (file_bytes("out/p.trn") != package)
        fuzz_failure("the script did not rebuild the package");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    enter_fuzz_scratch("untrunker-fuzz-");
    std::error_code ignored;
    std::filesystem::remove_all("out", ignored);
    std::string package(reinterpret_cast<const char*>(data), size);
    put_file("p.trn", package);

    read_package parsed;
    std::string error;
    bool accepted = parse_package(package, parsed, error);
    bool sound = run_verb("test", nullptr) == 0;
    if (sound != accepted)
        fuzz_failure(std::string("test says ") + (sound ? "sound" : "damaged") + ", the reader says " +
                     (accepted ? "sound" : error));
    run_verb("list", nullptr);
    run_verb("list", "--json");
    std::size_t beside = entries_beside_the_folder();
    int extracted = run_verb("extract", "out");
    if (entries_beside_the_folder() != beside)
        fuzz_failure("extract made something outside its folder");
    if (extracted == 0)
        check_rebuild(package);
    return 0;
}
