// The folder tree's nodes found by parent and name, as the kernel asks for
// them (LOOKUP gives a folder and one component), and each node's parent,
// for the ".." of a listing. Built once after open; read by every FUSE
// thread at once, never changed.
#pragma once

#include "trn.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct node_index {
    const trn_package* package = nullptr;
    std::vector<std::uint32_t> parents;  // by node id; the root is its own parent
    std::vector<std::uint32_t> places;   // by node id: which child of its parent it is
    std::vector<std::uint32_t> slots;    // node id + 1 by hash of (parent, name); 0 is empty
};

// A node of the folder tree, and child k of a folder, as libtrn fills them.
trn_node node_at(const trn_package* package, std::uint32_t id);
trn_node child_at(const trn_package* package, std::uint32_t folder, std::uint32_t k);

// Every node below the root, walked once; false where memory runs out.
bool build_node_index(const trn_package* package, node_index& index);

// The child of folder called name, or false.
bool find_child(const node_index& index, std::uint32_t folder, std::string_view name, std::uint32_t& child);
