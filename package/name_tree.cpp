/*
 * Keeps the tree as a growing vector of nodes known by index, with two hash maps leading from a
 * folder's index and a child's name to the child. Placing an entry checks its name, walks or makes
 * its folders, then finds or adds the file node. Nodes are not removed, so an index stays good as
 * the tree grows. Lookup walks the exact map first and turns to the DOS-cased one when asked.
 */
#include "name_tree.h"

#include "ascii_case.h"
#include "entry_name.h"

namespace {

std::size_t child_named(const name_tree& tree, std::size_t folder, const std::string& name)
{
    auto found = tree.children.find({folder, name});
    return found == tree.children.end() ? SIZE_MAX : found->second;
}

std::size_t add_node(name_tree& tree, std::size_t parent, const std::string& name, bool folder)
{
    tree_node node;
    node.name = name;
    node.folder = folder;
    // Nodes may move in memory here, so a reference taken earlier must not be used afterwards; the
    // parent is reached by index.
    tree.nodes.push_back(node);
    std::size_t index = tree.nodes.size() - 1;
    tree.nodes[parent].children.push_back(index);
    tree.children.emplace(tree_child_key{parent, name}, index);
    tree.also_as_dos.push_back(SIZE_MAX);
    // The newest node of a DOS name heads its chain: adding one costs the
    // same however many names of the folder differ in case alone.
    auto [head, added] = tree.children_as_dos.emplace(tree_child_key{parent, dos_folded(name)}, index);
    // With "abc" as node 1 and "ABC" as node 2, the head becomes 2, also_as_dos[2] is 1 and
    // also_as_dos[1] stays SIZE_MAX, the chain's end.
    if (!added) {
        tree.also_as_dos[index] = head->second;
        head->second = index;
    }
    return index;
}

// The folder node of path's first count components, made where missing;
// SIZE_MAX when a file stands on the way.
std::size_t folder_for(name_tree& tree, const extract_path& path, std::size_t count)
{
    std::size_t folder = TREE_ROOT;
    // A file in the way is met before anything is added, as a folder just made has no children; so
    // a refusal leaves the tree as it was.
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t found = child_named(tree, folder, path.components[k]);
        if (found == SIZE_MAX)
            folder = add_node(tree, folder, path.components[k], true);
        else if (tree.nodes[found].folder)
            folder = found;
        else
            return SIZE_MAX;
    }
    return folder;
}

std::vector<std::string> path_components(std::string_view path)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    // An empty path gives no components, hence the root, and "a/" gives just a; "a//b" keeps an
    // empty middle component, which matches no node.
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        components.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::size_t exact_path_node(const name_tree& tree, const std::vector<std::string>& components)
{
    std::size_t node = TREE_ROOT;
    for (const std::string& component : components) {
        node = child_named(tree, node, component);
        if (node == SIZE_MAX)
            return SIZE_MAX;
    }
    return node;
}

// Every node DOS would match the components to: the folders of each level
// whose names differ in case alone are all followed.
std::size_t dos_path_node(const name_tree& tree, const std::vector<std::string>& components, bool* ambiguous)
{
    // Holds the matches of the level reached so far. With folders A and a, "A/X" follows both: a
    // file x in one of them is found, one in each gives SIZE_MAX and sets ambiguous.
    std::vector<std::size_t> reached = {TREE_ROOT};
    for (std::size_t k = 0; k < components.size() && !reached.empty(); ++k) {
        std::string folded = dos_folded(components[k]);
        std::vector<std::size_t> next;
        for (std::size_t folder : reached) {
            auto found = tree.children_as_dos.find({folder, folded});
            if (found == tree.children_as_dos.end())
                continue;
            // Files count at the last component alone, as nothing lies below a file.
            bool last = k + 1 == components.size();
            for (std::size_t node = found->second; node != SIZE_MAX; node = tree.also_as_dos[node])
                if (last || tree.nodes[node].folder)
                    next.push_back(node);
        }
        reached.swap(next);
    }
    if (ambiguous != nullptr)
        *ambiguous = reached.size() > 1;
    return reached.size() == 1 ? reached[0] : SIZE_MAX;
}

} // namespace

name_tree empty_name_tree()
{
    name_tree tree;
    tree_node root;
    root.folder = true;
    tree.nodes.push_back(root);
    // The root has no parent and bypasses add_node, so its chain slot is added here to keep
    // also_as_dos in step with nodes.
    tree.also_as_dos.push_back(SIZE_MAX);
    return tree;
}

tree_placement place_tree_entry(name_tree& tree, std::uint32_t index, const tree_entry& entry, path_rules rules,
                                std::size_t& node)
{
    node = SIZE_MAX;
    extract_path path;
    if (check_extract_path(entry.name, rules, path, leading_root::strip) != nullptr)
        return tree_placement::no_file_name;
    // An accepted name has at least one component, so the subtraction cannot wrap.
    std::size_t folder = folder_for(tree, path, path.components.size() - 1);
    if (folder == SIZE_MAX)
        return tree_placement::file_in_the_way;
    node = child_named(tree, folder, path.components.back());
    if (node == SIZE_MAX) {
        node = add_node(tree, folder, path.components.back(), false);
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
        // The node is reused, so its index still stands for the path. Entries of 0, 10, 0 and 20
        // bytes on one path give new_file, replaces_empty, shares_file and shares_file, and the
        // node keeps the second entry.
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
        // Entries that share a file are not listed as left out, since placement_problem gives null
        // for them.
        if (placement_problem(place_tree_entry(tree, k, entries[k], rules, node)) != nullptr)
            tree.left_out.push_back(k);
    }
    return tree;
}

std::size_t find_tree_node(const name_tree& tree, std::string_view path, bool as_dos, bool* ambiguous)
{
    if (ambiguous != nullptr)
        *ambiguous = false;
    std::vector<std::string> components = path_components(path);
    std::size_t exact = exact_path_node(tree, components);
    // An exact match ends the search, so other spellings of the path do not make it ambiguous.
    if (exact != SIZE_MAX || !as_dos)
        return exact;
    return dos_path_node(tree, components, ambiguous);
}
