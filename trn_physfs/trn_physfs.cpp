// The archiver: one table of functions PhysicsFS calls, over libtrn. The
// folder tree is made once, when the archive is opened; every read goes
// through trn_read, and from there through the archive's PHYSFS_Io, which
// one lock keeps to one reader at a time.
#include "trn_physfs.h"

#include "name_tree.h"
#include "package_format.h"
#include "trn.h"

#include <physfs.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct archive {
    PHYSFS_Io* io = nullptr;  // ours once the archive is open
    std::mutex io_lock;       // a PHYSFS_Io serves one reader at a time
    trn_package* package = nullptr;
    name_tree tree;
};

int read_archive_at(void* user, uint64_t offset, void* buffer, size_t size, size_t* done)
{
    auto* opened = static_cast<archive*>(user);
    std::lock_guard<std::mutex> hold(opened->io_lock);
    *done = 0;
    if (!opened->io->seek(opened->io, offset))
        return 1;
    PHYSFS_sint64 got = opened->io->read(opened->io, buffer, size);
    if (got < 0)
        return 1;
    *done = static_cast<size_t>(got);
    return 0;
}

int archive_size(void* user, uint64_t* size)
{
    auto* opened = static_cast<archive*>(user);
    PHYSFS_sint64 length = opened->io->length(opened->io);
    if (length < 0)
        return 1;
    *size = static_cast<uint64_t>(length);
    return 0;
}

// A path as PhysicsFS gives it, made the tree's: no leading "/".
std::string tree_path(const char* path)
{
    while (*path == '/')
        ++path;
    return path;
}

std::size_t node_of(archive& opened, const char* path)
{
    return find_tree_node(opened.tree, tree_path(path), true);
}

void* open_archive(PHYSFS_Io* io, const char*, int for_write, int* claimed)
{
    *claimed = 0;
    unsigned char start[PACKAGE_SIGNATURE_SIZE];
    if (!io->seek(io, 0) || io->read(io, start, sizeof start) != static_cast<PHYSFS_sint64>(sizeof start) ||
        !begins_with_signature(start, sizeof start))
        return nullptr;
    *claimed = 1;
    if (for_write) {
        PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
        return nullptr;
    }
    auto* opened = new (std::nothrow) archive;
    if (opened == nullptr) {
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    opened->io = io;
    trn_io source{read_archive_at, archive_size, opened};
    int code = trn_open_io(&source, &opened->package);
    if (code != TRN_OK) {
        PHYSFS_setErrorCode(code == TRN_ERROR_MEMORY ? PHYSFS_ERR_OUT_OF_MEMORY
                            : code == TRN_ERROR_READ ? PHYSFS_ERR_IO
                                                     : PHYSFS_ERR_CORRUPT);
        opened->io = nullptr;  // PhysicsFS keeps it when the open fails
        delete opened;
        return nullptr;
    }
    try {
        std::vector<tree_entry> entries(trn_entry_count(opened->package));
        for (uint32_t k = 0; k < entries.size(); ++k) {
            trn_entry entry;
            trn_entry_at(opened->package, k, &entry);
            entries[k] = {std::string_view(entry.name, entry.name_size), entry.data_size};
        }
        opened->tree = build_name_tree(entries, native_path_rules);
    } catch (const std::bad_alloc&) {
        trn_close(opened->package);
        opened->io = nullptr;
        delete opened;
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    return opened;
}

PHYSFS_EnumerateCallbackResult enumerate(void* opaque, const char* folder, PHYSFS_EnumerateCallback callback,
                                         const char* original, void* data)
{
    auto* opened = static_cast<archive*>(opaque);
    std::size_t node = node_of(*opened, folder);
    if (node == SIZE_MAX || !opened->tree.nodes[node].folder) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
        return PHYSFS_ENUM_ERROR;
    }
    for (std::size_t child : opened->tree.nodes[node].children) {
        PHYSFS_EnumerateCallbackResult result = callback(data, original, opened->tree.nodes[child].name.c_str());
        if (result == PHYSFS_ENUM_ERROR) {
            PHYSFS_setErrorCode(PHYSFS_ERR_APP_CALLBACK);
            return PHYSFS_ENUM_ERROR;
        }
        if (result == PHYSFS_ENUM_STOP)
            return PHYSFS_ENUM_STOP;
    }
    return PHYSFS_ENUM_OK;
}

int stat_path(void* opaque, const char* path, PHYSFS_Stat* stat)
{
    auto* opened = static_cast<archive*>(opaque);
    std::size_t node = node_of(*opened, path);
    if (node == SIZE_MAX) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
        return 0;
    }
    const tree_node& found = opened->tree.nodes[node];
    stat->filesize = found.folder ? 0 : static_cast<PHYSFS_sint64>(found.size);
    stat->modtime = stat->createtime = stat->accesstime = -1;
    stat->filetype = found.folder ? PHYSFS_FILETYPE_DIRECTORY : PHYSFS_FILETYPE_REGULAR;
    stat->readonly = 1;
    return 1;
}

// One open file: an entry's data, read from a position of its own.
struct open_entry {
    archive* opened = nullptr;
    uint32_t entry = 0;
    uint64_t size = 0;
    uint64_t position = 0;
};

PHYSFS_sint64 read_entry(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length)
{
    auto* file = static_cast<open_entry*>(io->opaque);
    size_t done = 0;
    size_t wanted = static_cast<size_t>(length < SIZE_MAX ? length : SIZE_MAX);
    int code = trn_read(file->opened->package, file->entry, file->position, buffer, wanted, &done);
    if (code != TRN_OK) {
        PHYSFS_setErrorCode(code == TRN_ERROR_DAMAGED ? PHYSFS_ERR_CORRUPT : PHYSFS_ERR_IO);
        return -1;
    }
    file->position += done;
    return static_cast<PHYSFS_sint64>(done);
}

PHYSFS_sint64 write_entry(PHYSFS_Io*, const void*, PHYSFS_uint64)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return -1;
}

int seek_entry(PHYSFS_Io* io, PHYSFS_uint64 offset)
{
    auto* file = static_cast<open_entry*>(io->opaque);
    if (offset > file->size) {
        PHYSFS_setErrorCode(PHYSFS_ERR_PAST_EOF);
        return 0;
    }
    file->position = offset;
    return 1;
}

PHYSFS_sint64 tell_entry(PHYSFS_Io* io)
{
    return static_cast<PHYSFS_sint64>(static_cast<open_entry*>(io->opaque)->position);
}

PHYSFS_sint64 length_of_entry(PHYSFS_Io* io)
{
    return static_cast<PHYSFS_sint64>(static_cast<open_entry*>(io->opaque)->size);
}

PHYSFS_Io* entry_io(const open_entry& file);

PHYSFS_Io* duplicate_entry(PHYSFS_Io* io)
{
    open_entry copy = *static_cast<open_entry*>(io->opaque);
    copy.position = 0;
    return entry_io(copy);
}

int flush_entry(PHYSFS_Io*)
{
    return 1;
}

void destroy_entry(PHYSFS_Io* io)
{
    delete static_cast<open_entry*>(io->opaque);
    delete io;
}

PHYSFS_Io* entry_io(const open_entry& file)
{
    auto* opaque = new (std::nothrow) open_entry(file);
    auto* io = new (std::nothrow) PHYSFS_Io;
    if (opaque == nullptr || io == nullptr) {
        delete opaque;
        delete io;
        PHYSFS_setErrorCode(PHYSFS_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    *io = PHYSFS_Io{0, opaque, read_entry, write_entry, seek_entry, tell_entry, length_of_entry,
                    duplicate_entry, flush_entry, destroy_entry};
    return io;
}

PHYSFS_Io* open_read(void* opaque, const char* path)
{
    auto* opened = static_cast<archive*>(opaque);
    std::size_t node = node_of(*opened, path);
    if (node == SIZE_MAX || opened->tree.nodes[node].folder) {
        PHYSFS_setErrorCode(node == SIZE_MAX ? PHYSFS_ERR_NOT_FOUND : PHYSFS_ERR_NOT_A_FILE);
        return nullptr;
    }
    open_entry file;
    file.opened = opened;
    file.entry = opened->tree.nodes[node].entry;
    file.size = opened->tree.nodes[node].size;
    return entry_io(file);
}

PHYSFS_Io* refuse_writing(void*, const char*)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return nullptr;
}

int refuse_change(void*, const char*)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return 0;
}

void close_archive(void* opaque)
{
    auto* opened = static_cast<archive*>(opaque);
    trn_close(opened->package);
    opened->io->destroy(opened->io);
    delete opened;
}

const PHYSFS_Archiver trn_archiver = {
    0,
    {"TRN", "TRN packages", "the trunker toolkit", "", 0},
    open_archive,
    enumerate,
    open_read,
    refuse_writing,
    refuse_writing,
    refuse_change,
    refuse_change,
    stat_path,
    close_archive,
};

} // namespace

extern "C" int trn_physfs_register(void)
{
    return PHYSFS_registerArchiver(&trn_archiver);
}
