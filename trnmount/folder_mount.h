// trnmount GAMEDIR MOUNTPOINT: a game folder as its scripts and kits
// would leave it, served through FUSE's path operations, and with
// --saves DIR every write kept in DIR (save_layer.h).
#pragma once

#include <string>
#include <vector>

struct folder_mount_request {
    std::string game_folder;
    std::string mount_point;
    std::vector<std::string> members;  // in load order
    bool later_wins = false;
    std::string saves;  // empty: read-only
    std::vector<std::string> fuse_options;
    std::string fs_name;  // the -o option that names the file system: "fsname=...,subtype=trn"
};

// The mount point must be a folder (the caller checked it). The exit status: 0 mounted and unmounted, 1 a member that does not fit
// (its lines on standard output, as check gives them), 2 a wrong request,
// 3 a file that cannot be read or a mount that fails.
int mount_folder(const folder_mount_request& request);
