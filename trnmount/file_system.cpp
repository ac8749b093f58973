#include "file_system.h"

#include "files_ahead.h"
#include "printable.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr std::uint64_t file_system_block = 4096;

// The package never changes under the mount: the kernel may keep every
// name, attribute and page it was given for as long as it likes.
constexpr double kept_for_seconds = 3600;

mounted_package& mounted(fuse_req_t request)
{
    return *static_cast<mounted_package*>(fuse_req_userdata(request));
}

// The node of an inode number, or false for one no node has.
bool node_of(const mounted_package& package, fuse_ino_t inode, trn_node& node)
{
    node.struct_size = sizeof node;
    return inode >= FUSE_ROOT_ID && inode - FUSE_ROOT_ID < package.nodes.parents.size() &&
           trn_node_at(package.package, static_cast<std::uint32_t>(inode - FUSE_ROOT_ID), &node) == TRN_OK;
}

struct stat attributes_of(const mounted_package& package, const trn_node& node)
{
    struct stat status;
    std::memset(&status, 0, sizeof status);
    status.st_ino = inode_of(node.id);
    status.st_mode = node.is_folder ? S_IFDIR | 0555 : S_IFREG | 0444;
    status.st_nlink = node.is_folder ? 2 : 1;
    status.st_size = static_cast<off_t>(node.size);
    // What a file of that size takes on disk, so that du and sparse-aware
    // backups see data, not holes.
    status.st_blksize = file_system_block;
    status.st_blocks = static_cast<blkcnt_t>((node.size + file_system_block - 1) / file_system_block *
                                             (file_system_block / 512));
    status.st_uid = package.package_status.st_uid;
    status.st_gid = package.package_status.st_gid;
    status.st_atim = package.package_status.st_atim;
    status.st_mtim = package.package_status.st_mtim;
    status.st_ctim = package.package_status.st_ctim;
    return status;
}

fuse_entry_param entry_of(const mounted_package& package, const trn_node& node)
{
    fuse_entry_param entry;
    std::memset(&entry, 0, sizeof entry);
    entry.ino = inode_of(node.id);
    entry.attr = attributes_of(package, node);
    entry.attr_timeout = kept_for_seconds;
    entry.entry_timeout = kept_for_seconds;
    return entry;
}

void start(void* userdata, fuse_conn_info* connection)
{
    connection->max_readahead = 1024 * 1024;
    // Names come with their attributes on every listing, not on the first
    // alone as the kernel's adaptive mode has it: a listed file is then
    // read with no LOOKUP of its own.
    if ((connection->capable & FUSE_CAP_READDIRPLUS) != 0) {
        connection->want |= FUSE_CAP_READDIRPLUS;
        connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    }
    mounted_package& package = *static_cast<mounted_package*>(userdata);
    package.opens_optional = (connection->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
    package.folder_opens_optional = (connection->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) != 0;
}

void look_up(fuse_req_t request, fuse_ino_t parent, const char* name)
{
    const mounted_package& package = mounted(request);
    trn_node folder, child;
    std::uint32_t id = 0;
    if (!node_of(package, parent, folder) || !folder.is_folder) {
        fuse_reply_err(request, ENOTDIR);
    } else if (!find_child(package.nodes, folder.id, name, id) || !node_of(package, inode_of(id), child)) {
        // A name that is not there stays not there: inode 0 with a timeout
        // lets the kernel remember that, too.
        fuse_entry_param none;
        std::memset(&none, 0, sizeof none);
        none.entry_timeout = kept_for_seconds;
        fuse_reply_entry(request, &none);
    } else {
        fuse_entry_param entry = entry_of(package, child);
        fuse_reply_entry(request, &entry);
    }
}

void get_attributes(fuse_req_t request, fuse_ino_t inode, fuse_file_info*)
{
    const mounted_package& package = mounted(request);
    trn_node node;
    if (!node_of(package, inode, node)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    struct stat status = attributes_of(package, node);
    fuse_reply_attr(request, &status, kept_for_seconds);
}

// The node listed at place k of a folder: ".", "..", then the children.
trn_node listed_node(const mounted_package& package, const trn_node& folder, std::uint64_t k)
{
    if (k == 0)
        return folder;
    if (k == 1)
        return node_at(package.package, package.nodes.parents[folder.id]);
    return child_at(package.package, folder.id, static_cast<std::uint32_t>(k - 2));
}

// A listing in pieces of at most size bytes: the entry at place k goes with
// offset k + 1, where the next piece starts. With attributes (READDIRPLUS),
// reading the files of a listed folder costs no LOOKUP each.
void list_folder(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, bool plus)
{
    const mounted_package& package = mounted(request);
    trn_node folder;
    if (!node_of(package, inode, folder)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    if (!folder.is_folder) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    std::vector<char> piece;
    try {
        piece.resize(size);
    } catch (const std::bad_alloc&) {
        fuse_reply_err(request, ENOMEM);
        return;
    }
    std::size_t used = 0;
    std::uint64_t count = 2 + static_cast<std::uint64_t>(folder.child_count);
    for (std::uint64_t k = offset < 0 ? 0 : static_cast<std::uint64_t>(offset); k < count; ++k) {
        trn_node node = listed_node(package, folder, k);
        const char* name = k == 0 ? "." : k == 1 ? ".." : node.name;
        fuse_entry_param entry = entry_of(package, node);
        off_t next = static_cast<off_t>(k + 1);
        std::size_t needed = plus ? fuse_add_direntry_plus(request, piece.data() + used, size - used, name, &entry, next)
                                  : fuse_add_direntry(request, piece.data() + used, size - used, name, &entry.attr, next);
        if (needed > size - used)
            break;
        used += needed;
    }
    fuse_reply_buf(request, piece.data(), used);
}

void read_folder(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*)
{
    list_folder(request, inode, size, offset, false);
}

void read_folder_plus(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*)
{
    list_folder(request, inode, size, offset, true);
}

// Where the kernel can do without opens (and their releases), it is told
// so, and a file costs its reads alone; the kernel then keeps its pages as
// keep_cache would have it. The mount is read only, so the kernel refuses
// writing opens itself.
void open_node(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file, bool folder_wanted)
{
    const mounted_package& package = mounted(request);
    trn_node node;
    if (!node_of(package, inode, node))
        fuse_reply_err(request, ENOENT);
    else if (folder_wanted && !node.is_folder)
        fuse_reply_err(request, ENOTDIR);
    else if (!folder_wanted && node.is_folder)
        fuse_reply_err(request, EISDIR);
    else if ((file->flags & O_ACCMODE) != O_RDONLY)
        fuse_reply_err(request, EROFS);
    else if (folder_wanted ? package.folder_opens_optional : package.opens_optional)
        fuse_reply_err(request, ENOSYS);
    else {
        file->keep_cache = 1;
        file->cache_readdir = folder_wanted ? 1 : 0;
        fuse_reply_open(request, file);
    }
}

void open_file(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file)
{
    open_node(request, inode, file, false);
}

void open_folder(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file)
{
    open_node(request, inode, file, true);
}

void read_file(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*)
{
    mounted_package& package = mounted(request);
    trn_node node;
    if (!node_of(package, inode, node)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    if (node.is_folder) {
        fuse_reply_err(request, EISDIR);
        return;
    }
    // A buffer for this read alone: the kernel asks for up to 1 MiB at a
    // time, from as many threads as are busy.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (buffer == nullptr) {
        fuse_reply_err(request, ENOMEM);
        return;
    }
    size_t done = 0;
    trn_error_detail detail{};
    detail.struct_size = sizeof detail;
    if (trn_read_detailed(package.package, node.entry, static_cast<std::uint64_t>(offset), buffer.get(), size, &done,
                          &detail) != TRN_OK) {
        std::fprintf(stderr, "trnmount: %s\n", printable(detail.text).c_str());
        fuse_reply_err(request, EIO);
        return;
    }
    fuse_reply_buf(request, buffer.get(), done);
    if (static_cast<std::uint64_t>(offset) + done == node.size)
        store_files_ahead(package, node);
}

fuse_lowlevel_ops make_operations()
{
    fuse_lowlevel_ops operations;
    std::memset(&operations, 0, sizeof operations);
    operations.init = start;
    operations.lookup = look_up;
    operations.getattr = get_attributes;
    operations.open = open_file;
    operations.read = read_file;
    operations.opendir = open_folder;
    operations.readdir = read_folder;
    operations.readdirplus = read_folder_plus;
    return operations;
}

} // namespace

const fuse_lowlevel_ops& file_system_operations()
{
    static const fuse_lowlevel_ops operations = make_operations();
    return operations;
}
