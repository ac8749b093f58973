// Fuzzes untrunker in-process over a fuzzed package file. Every verb must end
// with a status, never a crash or a hang; test must call the package sound
// exactly when the tests' independent reader accepts it; extract must make
// nothing outside its folder; and whenever script writes a script, trunker
// run on it in the extracted folder must rebuild the package byte for byte.
// libtrn's C API reads the same bytes from memory: for a package the reader
// accepts, every entry's data must come back exactly, whole and from its
// middle; for any other, an open or a read must fail.
#include "build_run.h"
#include "fuzz_scratch.h"
#include "support/package_reader.h"
#include "trn.h"
#include "untrunker_run.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

int read_memory(void* user, uint64_t offset, void* buffer, size_t size, size_t* done)
{
    const std::string& bytes = *static_cast<const std::string*>(user);
    *done = offset >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - offset);
    if (*done > 0)
        std::memcpy(buffer, bytes.data() + offset, *done);
    return 0;
}

int size_of_memory(void* user, uint64_t* size)
{
    *size = static_cast<const std::string*>(user)->size();
    return 0;
}

// True when every entry's data reads back as the reader read it.
bool api_reads(trn_package* package, const read_package* parsed)
{
    for (uint32_t k = 0; k < trn_entry_count(package); ++k) {
        trn_entry entry;
        if (trn_entry_at(package, k, &entry) != TRN_OK)
            return false;
        std::string data(static_cast<std::size_t>(entry.data_size), '\0');
        std::size_t done = 0;
        if (trn_read(package, k, 0, &data[0], data.size(), &done) != TRN_OK || done != data.size())
            return false;
        std::size_t middle = data.size() / 2;
        std::string piece(std::min<std::size_t>(9000, data.size() - middle), '\0');
        if (trn_read(package, k, middle, &piece[0], piece.size(), &done) != TRN_OK || done != piece.size() ||
            piece != data.substr(middle, piece.size()))
            fuzz_failure("trn_read from the middle of an entry gave other bytes");
        if (parsed != nullptr && (std::string(entry.name, entry.name_size) != parsed->entries[k].name ||
                                  data != parsed->entries[k].data))
            fuzz_failure("the C API read other bytes than the reader");
    }
    return true;
}

void check_api(const std::string& package, bool accepted, const read_package& parsed)
{
    trn_io io{read_memory, size_of_memory, const_cast<std::string*>(&package)};
    trn_package* opened = nullptr;
    bool readable = trn_open_io(&io, &opened) == TRN_OK && api_reads(opened, accepted ? &parsed : nullptr);
    if (accepted && (readable ? trn_entry_count(opened) != parsed.entries.size() : true))
        fuzz_failure("the C API does not read a package the reader accepts");
    if (!accepted && readable)
        fuzz_failure("the C API reads a package the reader refuses");
    trn_close(opened);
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
    check_api(package, accepted, parsed);
    run_verb("list", nullptr);
    run_verb("list", "--json");
    run_verb("sums", nullptr);
    std::size_t beside = entries_beside_the_folder();
    int extracted = run_verb("extract", "out");
    if (entries_beside_the_folder() != beside)
        fuzz_failure("extract made something outside its folder");
    if (extracted == 0)
        check_rebuild(package);
    return 0;
}
