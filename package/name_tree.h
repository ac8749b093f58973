// The folders and files that a package's entries make, for the programs
// that show a package as a file system (a mount, an archive layer): names
// are split at "\" and "/", as extract splits them, leading roots taken
// off; a name extract would refuse is left out; where entries land on one
// path, extract's rule decides (the first data is kept, data replaces an
// empty entry's file), and a file and a folder of one path keep whichever
// came first.
#pragma once

#include "extract_path.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr std::size_t TREE_ROOT = 0;
constexpr std::uint32_t NO_TREE_ENTRY = UINT32_MAX;

struct tree_node {
    std::string name;             // this component, as stored
    bool folder = false;
    std::uint32_t entry = NO_TREE_ENTRY;  // a file: the entry whose data it holds
    std::uint64_t size = 0;       // a file: its data size
    std::vector<std::size_t> children;  // a folder: in the order the entries come
};

// A folder's child by its name: the folder's node and the child's name
// (as stored, or in DOS case), so that no path is ever kept whole. A name
// of many folders costs the tree its length once, not once per folder.
struct tree_child_key {
    std::size_t folder;
    std::string name;
    bool operator==(const tree_child_key& other) const { return folder == other.folder && name == other.name; }
};

struct tree_child_hash {
    std::size_t operator()(const tree_child_key& key) const
    {
        return std::hash<std::string>()(key.name) ^ (key.folder * 0x9E3779B97F4A7C15ull);
    }
};

struct name_tree {
    std::vector<tree_node> nodes;  // nodes[TREE_ROOT] is the root folder
    std::unordered_map<tree_child_key, std::size_t, tree_child_hash> children;  // exact name -> node
    // DOS-cased name -> the newest node of that name in the folder, the
    // others chained from it through also_as_dos.
    std::unordered_map<tree_child_key, std::size_t, tree_child_hash> children_as_dos;
    std::vector<std::size_t> also_as_dos;  // per node: the next of its DOS name, or SIZE_MAX
    std::vector<std::uint32_t> left_out;  // entries that make no file
};

struct tree_entry {
    std::string_view name;
    std::uint64_t data_size = 0;
};

// What became of one entry placed in the tree, after the entries before it.
enum class tree_placement {
    new_file,        // it made the file of its path
    replaces_empty,  // its data replaced an empty entry's file
    shares_file,     // an earlier entry's file has its path: extract writes
                     // it only where its data is the same
    on_folder,       // its path is a folder of earlier entries: no file
    file_in_the_way, // a file stands where one of its folders would be: no file
    no_file_name,    // its name makes no file
};

// A tree of the root folder alone, for entries placed one at a time.
name_tree empty_name_tree();

// Places entry number index in a tree after those placed before it; node
// is the tree node of its path, where it has one.
tree_placement place_tree_entry(name_tree& tree, std::uint32_t index, const tree_entry& entry, path_rules rules,
                                std::size_t& node);

// "its path is a folder of earlier entries", say: why an entry placed so
// makes no file; null where it makes or shares one.
const char* placement_problem(tree_placement placement);

name_tree build_name_tree(const std::vector<tree_entry>& entries, path_rules rules);

// The node of a path ("" for the root, components joined by "/"), exactly
// or, when nothing has it exactly and as_dos is set, as DOS would match it
// (each component in any ASCII case); SIZE_MAX when there is none, or when
// DOS would match two paths. Time linear in the path's length, but for the
// folders whose names differ in case alone, which are each looked at.
// ambiguous, where given, tells the second kind of SIZE_MAX.
std::size_t find_tree_node(const name_tree& tree, std::string_view path, bool as_dos, bool* ambiguous = nullptr);
