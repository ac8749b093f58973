// The C API over the package library's reader. Nothing of C++ crosses it:
// every exception stops at these functions and becomes an error code.
#include "trn.h"

#include "entry_name.h"
#include "package_reader.h"
#include "regular_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint32_t ambiguous_entry = UINT32_MAX;

// A package_io over a caller's trn_io.
bool read_through_caller(void* user, std::uint64_t offset, void* bytes, std::size_t count, std::size_t& got)
{
    const trn_io* io = static_cast<const trn_io*>(user);
    got = 0;
    return io->read_at(io->user, offset, bytes, count, &got) == 0;
}

int error_of(const package_damage& damage)
{
    return damage.read_failed ? TRN_ERROR_READ : TRN_ERROR_DAMAGED;
}

} // namespace

struct trn_package {
    std::FILE* file = nullptr;  // trn_open: the package, read at offsets
    trn_io caller_io{};         // trn_open_io: the caller's source
    package_io reads;           // how data is read, whichever it is
    package_start start;
    std::vector<entry_head> entries;
    std::unordered_map<std::string_view, std::uint32_t> exact;  // the first entry of each name
    std::unordered_map<std::string, std::uint32_t> as_dos;      // folded name -> entry, or ambiguous_entry
};

namespace {

void index_names(trn_package& package)
{
    for (std::uint32_t k = 0; k < package.entries.size(); ++k) {
        const std::string& name = package.entries[k].name;
        package.exact.emplace(name, k);
        auto [folded, added] = package.as_dos.emplace(dos_folded_name(name), k);
        if (!added && folded->second != ambiguous_entry && package.entries[folded->second].name != name)
            folded->second = ambiguous_entry;
    }
}

// Reads every entry's head, checked against the layout; the data is passed
// over, its block lengths checked where it is read.
int read_heads(trn_package& package, package_source& source)
{
    package_damage damage;
    if (!read_package_start(source, package.start, damage))
        return error_of(damage);
    package.entries.resize(package.start.header.entry_count);
    for (std::size_t k = 0; k < package.entries.size(); ++k) {
        if (!read_entry_head(source, package.start, k, package.entries[k], damage))
            return error_of(damage);
        jump_over_entry_blocks(source, package.entries[k]);
    }
    if (!check_package_end(source, damage))
        return error_of(damage);
    index_names(package);
    return TRN_OK;
}

struct package_closer {
    void operator()(trn_package* package) const { trn_close(package); }
};
// Owns a package while it is opened, so a failure or an exception at any
// point closes its file and frees it.
using owned_package = std::unique_ptr<trn_package, package_closer>;

int finish_open(owned_package package, package_source& source, trn_package** out)
{
    int status = read_heads(*package, source);
    if (status == TRN_OK)
        *out = package.release();
    return status;
}

} // namespace

extern "C" {

const char* trn_version(void)
{
    return "1.0";
}

int trn_open(const char* path, trn_package** out)
{
    if (path == nullptr || out == nullptr)
        return TRN_ERROR_ARGUMENT;  // *out is left as it was
    *out = nullptr;
    try {
        regular_file opened = open_regular_file(path, file_access::read, path_lookup::as_written);
        if (opened.stream == nullptr)
            return TRN_ERROR_OPEN;
        std::setvbuf(opened.stream, nullptr, _IONBF, 0);  // read at offsets only
        owned_package package(new (std::nothrow) trn_package);
        if (package == nullptr) {
            std::fclose(opened.stream);
            return TRN_ERROR_MEMORY;
        }
        package->file = opened.stream;
        package->reads = stream_io(opened.stream);
        // No mapping: a library must not take over the host's SIGBUS.
        package_source source;
        open_package_io(package->reads, opened.size, source, READ_AHEAD_TEXTS);
        return finish_open(std::move(package), source, out);
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;
    } catch (...) {
        return TRN_ERROR_READ;
    }
}

int trn_open_io(const trn_io* io, trn_package** out)
{
    if (io == nullptr || io->read_at == nullptr || io->size_of == nullptr || out == nullptr)
        return TRN_ERROR_ARGUMENT;  // *out is left as it was
    *out = nullptr;
    try {
        std::uint64_t size = 0;
        if (io->size_of(io->user, &size) != 0)
            return TRN_ERROR_READ;
        owned_package package(new trn_package);
        package->caller_io = *io;
        package->reads.read_at = read_through_caller;
        package->reads.user = &package->caller_io;
        package_source source;
        open_package_io(package->reads, size, source, READ_AHEAD_TEXTS);
        return finish_open(std::move(package), source, out);
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;
    } catch (...) {
        return TRN_ERROR_READ;
    }
}

void trn_close(trn_package* package)
{
    if (package == nullptr)
        return;
    if (package->file != nullptr)
        std::fclose(package->file);  // read only: nothing is lost when this fails
    delete package;
}

uint32_t trn_entry_count(const trn_package* package)
{
    return package == nullptr ? 0 : static_cast<uint32_t>(package->entries.size());
}

int trn_header_of(const trn_package* package, trn_header* out)
{
    if (package == nullptr || out == nullptr)
        return TRN_ERROR_ARGUMENT;
    out->declared_count = package->start.declared_count;
    out->text1 = package->start.text1.c_str();
    out->text1_size = package->start.text1.size();
    out->text2 = package->start.text2.c_str();
    out->text2_size = package->start.text2.size();
    return TRN_OK;
}

int trn_entry_at(const trn_package* package, uint32_t index, trn_entry* out)
{
    if (package == nullptr || out == nullptr)
        return TRN_ERROR_ARGUMENT;
    if (index >= package->entries.size())
        return TRN_ERROR_RANGE;
    const entry_head& entry = package->entries[index];
    out->name = entry.name.c_str();
    out->name_size = entry.name.size();
    out->text2 = entry.text2.c_str();
    out->text2_size = entry.text2.size();
    out->text3 = entry.text3.c_str();
    out->text3_size = entry.text3.size();
    out->data_size = entry.data_size;
    return TRN_OK;
}

int trn_find(const trn_package* package, const char* name, uint32_t* index)
{
    if (package == nullptr || name == nullptr || index == nullptr)
        return TRN_ERROR_ARGUMENT;
    try {
        auto exact = package->exact.find(name);
        if (exact != package->exact.end()) {
            *index = exact->second;
            return TRN_OK;
        }
        auto folded = package->as_dos.find(dos_folded_name(name));
        if (folded == package->as_dos.end())
            return TRN_ERROR_NOT_FOUND;
        if (folded->second == ambiguous_entry)
            return TRN_ERROR_AMBIGUOUS;
        *index = folded->second;
        return TRN_OK;
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;
    }
}

int trn_read(const trn_package* package, uint32_t index, uint64_t offset, void* buffer, size_t size, size_t* done)
{
    if (package == nullptr || done == nullptr || (buffer == nullptr && size > 0))
        return TRN_ERROR_ARGUMENT;
    *done = 0;
    if (index >= package->entries.size())
        return TRN_ERROR_RANGE;
    try {
        std::string what;
        switch (read_entry_data_at(package->reads, package->entries[index], offset, buffer, size, *done, what)) {
        case data_read::done:
            return TRN_OK;
        case data_read::damaged:
            return TRN_ERROR_DAMAGED;
        case data_read::failed:
            return TRN_ERROR_READ;
        }
        return TRN_ERROR_READ;
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;
    }
}

const char* trn_error_text(int code)
{
    switch (code) {
    case TRN_OK:
        return "success";
    case TRN_ERROR_ARGUMENT:
        return "a null pointer or an impossible size was given";
    case TRN_ERROR_OPEN:
        return "the package cannot be opened, or is no regular file";
    case TRN_ERROR_READ:
        return "reading the package failed";
    case TRN_ERROR_DAMAGED:
        return "the package is damaged: its bytes break the layout";
    case TRN_ERROR_RANGE:
        return "there is no entry of that index";
    case TRN_ERROR_NOT_FOUND:
        return "there is no entry of that name";
    case TRN_ERROR_AMBIGUOUS:
        return "two different names match that name as DOS would";
    case TRN_ERROR_MEMORY:
        return "memory ran out";
    }
    return "unknown error code";
}

} // extern "C"
