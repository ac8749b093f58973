// The archiver: one table of functions PhysicsFS calls, over libtrn alone.
// The folder view is libtrn's, made once when the archive is opened; paths
// are found exactly, else as DOS would find them where that names one path
// only. Every read goes through trn_read, and from there through the
// archive's PHYSFS_Io, which one lock keeps to one reader at a time.
#include "trn_physfs.h"

#include "trn.h"

#include <physfs.h>

#include <cstdio>
#include <mutex>
#include <new>

namespace {

// The state of one mounted archive. PhysicsFS hands it back as the opaque pointer, and libtrn's
// read callbacks get the same address as their user pointer, so it must stay where it is from
// open_archive to close_archive.
struct archive {
    PHYSFS_Io* io = nullptr;  // ours once the archive is open
    std::mutex io_lock;       // a PHYSFS_Io serves one reader at a time
    trn_package* package = nullptr;
};

// The 8 bytes that tell a package from other files.
constexpr std::size_t signature_size = 8;

// Returns 0 on success and 1 on failure. A read that gets fewer bytes than asked is no failure
// here: done tells how many came.
int read_archive_at(void* user, uint64_t offset, void* buffer, size_t size, size_t* done)
{
    auto* opened = static_cast<archive*>(user);
    // Held over the seek and the read together. The position belongs to the shared PHYSFS_Io, so a
    // second reader between the two steps would move it and this one would get bytes from the
    // wrong place.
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
    // A negative length means failure and has to be caught before the cast, which would turn -1
    // into an enormous size.
    if (length < 0)
        return 1;
    *size = static_cast<uint64_t>(length);
    return 0;
}

// The node of a path, or false (the PhysicsFS error set) when there is none.
bool find_node(const archive& opened, const char* path, trn_node& node)
{
    uint32_t id = 0;
    // The caller of libtrn states the size of the struct before it is filled. The rest of node may
    // be used only when this function returns true.
    node.struct_size = sizeof node;
    int code = trn_node_find(opened.package, path, 1, &id);
    if (code == TRN_OK)
        code = trn_node_at(opened.package, id, &node);
    if (code != TRN_OK) {
        PHYSFS_setErrorCode(code == TRN_ERROR_MEMORY ? PHYSFS_ERR_OUT_OF_MEMORY : PHYSFS_ERR_NOT_FOUND);
        return false;
    }
    return true;
}

PHYSFS_ErrorCode physfs_error_of(int code)
{
    switch (code) {
    case TRN_ERROR_MEMORY:
        return PHYSFS_ERR_OUT_OF_MEMORY;
    case TRN_ERROR_READ:
        return PHYSFS_ERR_IO;
    // Takes in every other code, so this may be called only after a failure: TRN_OK would come out
    // as corrupt too.
    default:
        return PHYSFS_ERR_CORRUPT;
    }
}

void* open_archive(PHYSFS_Io* io, const char*, int for_write, int* claimed)
{
    *claimed = 0;
    unsigned char start[signature_size];
    // Leaving claimed at 0 lets PhysicsFS offer the file to its other archivers. Once it is 1, a
    // failure below is the final answer for this file. A file shorter than the signature is simply
    // not claimed.
    if (!io->seek(io, 0) || io->read(io, start, sizeof start) != static_cast<PHYSFS_sint64>(sizeof start) ||
        !trn_is_package(start, sizeof start))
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
    // Must be set before the open below, which already reads through read_archive_at and so
    // through this pointer.
    opened->io = io;
    trn_io source{read_archive_at, archive_size, opened};
    trn_error_detail detail{};
    detail.struct_size = sizeof detail;
    int code = trn_open_io_detailed(&source, &opened->package, &detail);
    if (code != TRN_OK) {
        // PhysicsFS has a code, not a text, for what went wrong: the
        // place of the damage goes where a game's log shows it.
        if (code == TRN_ERROR_DAMAGED || code == TRN_ERROR_READ)
            std::fprintf(stderr, "trn_physfs: %s\n", detail.text);
        PHYSFS_setErrorCode(physfs_error_of(code));
        opened->io = nullptr;  // PhysicsFS keeps it when the open fails
        delete opened;
        return nullptr;
    }
    return opened;
}

PHYSFS_EnumerateCallbackResult enumerate(void* opaque, const char* folder, PHYSFS_EnumerateCallback callback,
                                         const char* original, void* data)
{
    auto* opened = static_cast<archive*>(opaque);
    trn_node node;
    if (!find_node(*opened, folder, node))
        return PHYSFS_ENUM_ERROR;
    if (!node.is_folder) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
        return PHYSFS_ENUM_ERROR;
    }
    for (uint32_t k = 0; k < node.child_count; ++k) {
        trn_node child;
        child.struct_size = sizeof child;
        trn_node_child(opened->package, node.id, k, &child);
        // The callback gets the folder's name as PhysicsFS passed it in original, not the path
        // used for the search. A stop asked for by the callback ends the loop without setting an
        // error; only an error from it sets one.
        PHYSFS_EnumerateCallbackResult result = callback(data, original, child.name);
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
    trn_node found;
    if (!find_node(*opened, path, found))
        return 0;
    stat->filesize = static_cast<PHYSFS_sint64>(found.size);
    // PhysicsFS reads -1 as a time that is not known.
    stat->modtime = stat->createtime = stat->accesstime = -1;
    stat->filetype = found.is_folder ? PHYSFS_FILETYPE_DIRECTORY : PHYSFS_FILETYPE_REGULAR;
    stat->readonly = 1;
    return 1;
}

// One open file: an entry's data, read from a position of its own.
struct open_entry {
    // Borrowed, not owned: closing a file leaves the archive alone, and no file may be used after
    // close_archive has deleted it.
    archive* opened = nullptr;
    uint32_t entry = 0;
    uint64_t size = 0;
    uint64_t position = 0;
};

PHYSFS_sint64 read_entry(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length)
{
    auto* file = static_cast<open_entry*>(io->opaque);
    size_t done = 0;
    // Where size_t has 32 bits, a plain cast would cut the length: 4294967306 would become 10. The
    // limit asks for as much as fits instead.
    size_t wanted = static_cast<size_t>(length < SIZE_MAX ? length : SIZE_MAX);
    trn_error_detail detail{};
    detail.struct_size = sizeof detail;
    int code = trn_read_detailed(file->opened->package, file->entry, file->position, buffer, wanted, &done, &detail);
    if (code != TRN_OK) {
        std::fprintf(stderr, "trn_physfs: %s\n", detail.text);
        PHYSFS_setErrorCode(code == TRN_ERROR_DAMAGED ? PHYSFS_ERR_CORRUPT : PHYSFS_ERR_IO);
        return -1;
    }
    // Moves by what was read, not by what was asked: 5 bytes got at position 4 leave it at 9.
    // After a failure the position is unchanged.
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
    // The end itself is a valid position: with a size of 9, offset 9 is accepted and 10 is
    // refused, leaving the position as it was.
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

// Declared ahead because the two need each other: duplicate_entry calls entry_io, which puts
// duplicate_entry into the table it builds.
PHYSFS_Io* entry_io(const open_entry& file);

PHYSFS_Io* duplicate_entry(PHYSFS_Io* io)
{
    open_entry copy = *static_cast<open_entry*>(io->opaque);
    // The duplicate starts at the beginning, wherever the first file stands, and from then on the
    // two positions are independent.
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
    // Either allocation may have failed alone. Deleting a null pointer does nothing, so both are
    // deleted without asking which one it was.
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
    trn_node node;
    if (!find_node(*opened, path, node))
        return nullptr;
    if (node.is_folder) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_A_FILE);
        return nullptr;
    }
    open_entry file;
    file.opened = opened;
    file.entry = node.entry;
    file.size = node.size;
    return entry_io(file);
}

// Fills both the slot for writing and the one for appending; refuse_change does the same for
// remove and mkdir, whose failure is 0 and not a null pointer.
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
    // The package goes before the PHYSFS_Io it reads through, and the struct that holds both
    // pointers goes last.
    trn_close(opened->package);
    opened->io->destroy(opened->io);
    delete opened;
}

// The functions are matched to PhysicsFS's slots by position alone. Neighbours of the same type,
// such as the refusals, could be swapped without a word from the compiler.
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

// Passes on PhysicsFS's answer: nonzero on success, zero with the error set on failure.
// PHYSFS_init has to come first, and packages can be mounted only after this call.
extern "C" int trn_physfs_register(void)
{
    return PHYSFS_registerArchiver(&trn_archiver);
}
