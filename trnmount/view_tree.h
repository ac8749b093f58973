// The tree a folder mount shows before any save: the game folder's
// folders, files and symbolic links as they were at mount (a link only
// where it stays inside the folder, as written; one that leads out, and
// what is neither file, folder nor link, is left out), with the plan's
// files laid over: removed, changed, made (and the folders made for them).
// Built once before the mount; read by every FUSE thread, never changed.
#pragma once

#include "view_plan.h"

#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>

struct view_node {
    struct stat status {};     // as the folder gave it; size and kind the view's
    std::string folder_path;   // in the game folder, relative; empty for what a member made
    view_file* changed = nullptr;  // served from its content, where a member changed it
    std::string link_target;
    std::map<std::string, std::unique_ptr<view_node>> children;  // a folder's, by name
    bool is_folder() const { return S_ISDIR(status.st_mode); }
};

struct view_tree {
    view_node root;
    std::size_t left_out = 0;
    std::string first_left_out;
};

// The tree of the folder open as folder (the current directory for the
// plan's paths), with the plan over it; false (error set) where the
// folder cannot be read.
bool build_view_tree(int folder, view_plan& plan, view_tree& tree, std::string& error);

// The node at path ("/" or "/A/B"), or null.
const view_node* find_node(const view_tree& tree, const std::string& path);
