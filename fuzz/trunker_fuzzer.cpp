// Fuzzes a whole trunker run in-process. The harness names the package
// (line 1) and lays out a few input files; the fuzzed bytes are the rest of
// the build script. Whenever the run says the package is complete, the
// independent package reader must accept it, and every entry with data must
// hold its input file's bytes.
#include "build_run.h"
#include "dos_path.h"
#include "fuzz_scratch.h"
#include "support/package_reader.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr int completed = 0;
constexpr int count_corrected = 3;
constexpr int input_read_short = 5;

void lay_out_inputs()
{
    put_file("a", "");
    put_file("b", "0123456789");
    std::string c(9000, '\0');
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<char>(i * 31 + 7);
    put_file("c", c);
    std::filesystem::create_directories("sub");
}

void check_package()
{
    read_package package;
    std::string error;
    if (!parse_package(file_bytes("out.trn"), package, error))
        fuzz_failure("package rejected: " + error);
    for (const read_entry& entry : package.entries) {
        if (entry.data.empty())
            continue;
        // An entry that names the package itself copied it while it grew.
        std::error_code ignored;
        if (std::filesystem::equivalent(entry.name, "out.trn", ignored))
            continue;
        // The input is found as trunker finds it: as written, else the DOS way.
        std::string path = std::filesystem::exists(entry.name, ignored) ? entry.name : find_dos_path(entry.name);
        if (path.empty() || entry.data != file_bytes(path))
            fuzz_failure("entry " + entry.name + " does not hold its file's bytes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = false;
    if (!ready) {
        enter_fuzz_scratch("trunker-fuzz-");
        lay_out_inputs();
        ready = true;
    }
    put_file("script", "out.trn\n" + std::string(reinterpret_cast<const char*>(data), size));
    std::error_code ignored;
    std::filesystem::remove("out.trn", ignored);

    std::FILE* console = std::tmpfile();
    if (console == nullptr)
        fuzz_failure("no console file");
    const char* const argv[] = {"trunker", "script"};
    int status = run_trunker(2, argv, console);
    std::fclose(console);

    if (status == input_read_short)
        fuzz_failure("an unchanged input was reported as read short");
    if (status == completed || status == count_corrected)
        check_package();
    return 0;
}
