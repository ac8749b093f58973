// The mounted package as FUSE's low-level operations: inode numbers are
// the folder tree's node ids plus one (the root is FUSE's inode 1), so a
// request finds its node by number, with no path to look up.
#pragma once

#define FUSE_USE_VERSION 312

#include "node_index.h"
#include "trn.h"

#include <atomic>
#include <fuse_lowlevel.h>
#include <memory>
#include <sys/stat.h>

struct mounted_package {
    trn_package* package = nullptr;
    struct stat package_status {};
    node_index nodes;
    bool opens_optional = false;         // the kernel reads files without opening them here
    bool folder_opens_optional = false;  // and lists folders without opening them
    fuse_session* session = nullptr;     // for handing pages to the kernel unasked
    std::unique_ptr<std::atomic<bool>[]> handed_over;  // by node id: data given to the kernel once
    std::atomic<bool> stores_refused{false};           // the kernel takes no pages unasked
    unsigned storers_allowed = 0;                      // threads that may hand pages over at once
    std::atomic<unsigned> storers{0};                  // threads doing so now
};

// A node's inode number.
inline fuse_ino_t inode_of(std::uint32_t id)
{
    return static_cast<fuse_ino_t>(id) + FUSE_ROOT_ID;
}

// The operations, whose userdata is a mounted_package.
const fuse_lowlevel_ops& file_system_operations();
