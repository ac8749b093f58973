/*
 * Maps a folder and a child's name to a node id through a hash table with linear probing. The
 * build walks the tree from the root to fill parents and places, and only then sizes the table and
 * inserts the nodes. A lookup hashes the same pair and checks each candidate against the package,
 * since the slots hold ids and no names.
 */
#include "node_index.h"

#include "fnv1a.h"

#include <new>

namespace {

std::uint64_t hash_of(std::uint32_t folder, std::string_view name)
{
    unsigned char folder_bytes[4] = {static_cast<unsigned char>(folder), static_cast<unsigned char>(folder >> 8),
                                     static_cast<unsigned char>(folder >> 16), static_cast<unsigned char>(folder >> 24)};
    return fnv1a(name.data(), name.size(), fnv1a(folder_bytes, sizeof folder_bytes));
}

std::string_view name_of(const trn_node& node)
{
    return std::string_view(node.name, node.name_size);
}

void insert(node_index& index, std::uint32_t folder, const trn_node& child)
{
    // The mask needs a power of two for a size, and the probe ends only because some slot stays
    // empty.
    std::size_t mask = index.slots.size() - 1;
    std::size_t at = hash_of(folder, name_of(child)) & mask;
    while (index.slots[at] != 0)
        at = (at + 1) & mask;
    index.slots[at] = child.id + 1;
}

// A table at most half full, so that probes stay short.
std::size_t slot_count_for(std::size_t nodes)
{
    // 5 nodes ask for 10 slots and get 16; a lone root gets 2.
    std::size_t count = 2;
    while (count < 2 * nodes)
        count *= 2;
    return count;
}

} // namespace

trn_node node_at(const trn_package* package, std::uint32_t id)
{
    trn_node node;
    node.struct_size = sizeof node;
    trn_node_at(package, id, &node);
    return node;
}

trn_node child_at(const trn_package* package, std::uint32_t folder, std::uint32_t k)
{
    trn_node node;
    node.struct_size = sizeof node;
    trn_node_child(package, folder, k, &node);
    return node;
}

bool build_node_index(const trn_package* package, node_index& index)
{
    try {
        index.package = package;
        index.parents.assign(1, TRN_ROOT_NODE);
        index.places.assign(1, 0);
        // The walk goes folder by folder in the order of ids found, so the
        // parents are known before the table is sized.
        std::vector<std::uint32_t> folders = {TRN_ROOT_NODE};
        // By index, since push_back below may move the elements.
        for (std::size_t k = 0; k < folders.size(); ++k) {
            trn_node folder = node_at(package, folders[k]);
            for (std::uint32_t c = 0; c < folder.child_count; ++c) {
                trn_node child = child_at(package, folder.id, c);
                if (child.id >= index.parents.size()) {
                    index.parents.resize(child.id + 1, TRN_ROOT_NODE);
                    index.places.resize(child.id + 1, 0);
                }
                index.parents[child.id] = folder.id;
                index.places[child.id] = c;
                if (child.is_folder)
                    folders.push_back(child.id);
            }
        }
        index.slots.assign(slot_count_for(index.parents.size()), 0);
        // Id 0 stays out of the table, so find_child never gives it.
        for (std::uint32_t id = 1; id < index.parents.size(); ++id)
            insert(index, index.parents[id], node_at(package, id));
        return true;
    } catch (const std::bad_alloc&) {
        // slots may still be empty here, and find_child would then read outside it: search the
        // index only after true.
        return false;
    }
}

bool find_child(const node_index& index, std::uint32_t folder, std::string_view name, std::uint32_t& child)
{
    std::size_t mask = index.slots.size() - 1;
    // Nothing is ever removed, so an empty slot proves that the name is absent.
    for (std::size_t at = hash_of(folder, name) & mask; index.slots[at] != 0; at = (at + 1) & mask) {
        std::uint32_t id = index.slots[at] - 1;
        if (index.parents[id] == folder && name_of(node_at(index.package, id)) == name) {
            child = id;
            return true;
        }
    }
    return false;
}
