#include "name_tree.h"

namespace {

std::size_t found_node(std::uint32_t value)
{
    return value == NAME_NOT_FOUND || value == NAME_AMBIGUOUS ? SIZE_MAX : value;
}

std::size_t exact_node(const name_tree& tree, const std::string& path)
{
    return found_node(find_indexed_name(tree.paths, path, false));
}

std::size_t add_node(name_tree& tree, std::size_t parent, const std::string& path, const std::string& name, bool folder)
{
    tree_node node;
    node.name = name;
    node.folder = folder;
    tree.nodes.push_back(node);
    std::size_t index = tree.nodes.size() - 1;
    tree.nodes[parent].children.push_back(index);
    add_indexed_name(tree.paths, path, static_cast<std::uint32_t>(index));
    return index;
}

// The folder node of path's first count components, made where missing;
// SIZE_MAX when a file stands on the way.
std::size_t folder_for(name_tree& tree, const extract_path& path, std::size_t count)
{
    std::size_t folder = TREE_ROOT;
    std::string walked;
    for (std::size_t k = 0; k < count; ++k) {
        walked += (walked.empty() ? "" : "/") + path.components[k];
        std::size_t found = exact_node(tree, walked);
        if (found == SIZE_MAX)
            folder = add_node(tree, folder, walked, path.components[k], true);
        else if (tree.nodes[found].folder)
            folder = found;
        else
            return SIZE_MAX;
    }
    return folder;
}

} // namespace

name_tree empty_name_tree()
{
    name_tree tree;
    tree_node root;
    root.folder = true;
    tree.nodes.push_back(root);
    add_indexed_name(tree.paths, "", TREE_ROOT);
    return tree;
}

tree_placement place_tree_entry(name_tree& tree, std::uint32_t index, const tree_entry& entry, path_rules rules,
                                std::size_t& node)
{
    node = SIZE_MAX;
    extract_path path;
    if (check_extract_path(entry.name, rules, path, leading_root::strip) != nullptr)
        return tree_placement::no_file_name;
    std::size_t folder = folder_for(tree, path, path.components.size() - 1);
    if (folder == SIZE_MAX)
        return tree_placement::file_in_the_way;
    node = exact_node(tree, path.joined);
    if (node == SIZE_MAX) {
        node = add_node(tree, folder, path.joined, path.components.back(), false);
        tree.nodes[node].entry = index;
        tree.nodes[node].size = entry.data_size;
        return tree_placement::new_file;
    }
    tree_node& existing = tree.nodes[node];
    if (existing.folder)
        return tree_placement::on_folder;
    // Data replaces an empty entry's file; any other second entry of a
    // path makes no file of its own.
    if (existing.size == 0 && entry.data_size > 0) {
        existing.entry = index;
        existing.size = entry.data_size;
        return tree_placement::replaces_empty;
    }
    return tree_placement::shares_file;
}

const char* placement_problem(tree_placement placement)
{
    switch (placement) {
    case tree_placement::on_folder:
        return "its path is a folder of earlier entries";
    case tree_placement::file_in_the_way:
        return "a file of an earlier entry stands where one of its folders would be";
    case tree_placement::no_file_name:
        return "its name makes no file";
    default:
        return nullptr;
    }
}

name_tree build_name_tree(const std::vector<tree_entry>& entries, path_rules rules)
{
    name_tree tree = empty_name_tree();
    for (std::uint32_t k = 0; k < entries.size(); ++k) {
        std::size_t node = SIZE_MAX;
        if (placement_problem(place_tree_entry(tree, k, entries[k], rules, node)) != nullptr)
            tree.left_out.push_back(k);
    }
    return tree;
}

std::size_t find_tree_node(const name_tree& tree, std::string_view path, bool as_dos)
{
    return found_node(find_indexed_name(tree.paths, path, as_dos));
}
