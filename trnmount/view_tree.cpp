/*
 * Builds in memory the tree of names that a folder mount shows. build_view_tree first walks the
 * real folder, keeping files, folders and links that stay inside, then goes through the plan in
 * its order and places or removes each changed file. Nodes for changed files point into the plan,
 * so the plan must outlive the tree and keep its entries where they are. find_node then looks
 * paths up without touching the disk.
 */
#include "view_tree.h"

#include "open_failure.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether a link at path (relative to the folder, whose real path is
// top) names, as the kernel resolves it, something inside the folder. An
// absolute link is taken as leading out: in the mount it would name the
// game folder itself, not the view.
bool stays_inside(const std::string& path, const std::string& target, const std::string& top)
{
    if (target.empty() || target[0] == '/')
        return false;
    // For "a/b/link" the parent is "a/b"; for a link at the top it is ".".
    std::string parent = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    // The link is resolved where it lies, so that a chain of links is followed as the kernel would.
    std::string through = top + "/" + parent + "/" + target;
    char resolved[PATH_MAX];
    // realpath fails where the target does not exist, so a dangling link counts as not inside.
    if (realpath(through.c_str(), resolved) == nullptr)
        return false;
    std::string real = resolved;
    // The "/" belongs to the comparison: with top "/games/one", the path "/games/one2/x" would
    // otherwise pass as inside.
    return real == top || real.compare(0, top.size() + 1, top + "/") == 0;
}

// Fills node with what lies in relative, entering subfolders first to last. Paths are always taken
// from the top descriptor, and the first folder or entry that cannot be read fails the whole walk.
bool walk_folder(int folder, const std::string& relative, const std::string& top, view_node& node, view_tree& tree,
                 std::string& error)
{
    // Listed without giving the folder a new access time.
    int descriptor = open_for_reading(folder, relative.empty() ? "." : relative, true, O_DIRECTORY);
    // From here the listing owns the descriptor and closedir closes it; only where fdopendir fails
    // is it closed by hand, after errno has gone into the message.
    DIR* listing = descriptor >= 0 ? fdopendir(descriptor) : nullptr;
    if (listing == nullptr) {
        error = (relative.empty() ? std::string(".") : relative) + ": cannot be listed: " + system_reason(errno);
        if (descriptor >= 0)
            close(descriptor);
        return false;
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Closed before the loop enters subfolders, so that the depth of the tree does not use up
    // descriptors.
    closedir(listing);
    for (const std::string& name : names) {
        std::string path = relative.empty() ? name : relative + "/" + name;
        auto child = std::make_unique<view_node>();
        // Looks at a link itself, not at its target, or else the S_ISLNK case below would never be
        // met.
        if (fstatat(folder, path.c_str(), &child->status, AT_SYMLINK_NOFOLLOW) != 0) {
            error = path + ": cannot be looked at: " + system_reason(errno);
            return false;
        }
        child->folder_path = path;
        bool kept = true;
        if (S_ISDIR(child->status.st_mode)) {
            if (!walk_folder(folder, path, top, *child, tree, error))
                return false;
        } else if (S_ISLNK(child->status.st_mode)) {
            std::vector<char> target(PATH_MAX + 1);
            ssize_t length = readlinkat(folder, path.c_str(), target.data(), PATH_MAX);
            // readlinkat cuts a long target without saying so and adds no ending zero. A length of
            // PATH_MAX may be such a cut, so the link is left out.
            kept = length >= 0 && length < PATH_MAX;
            if (kept)
                child->link_target.assign(target.data(), static_cast<std::size_t>(length));
            kept = kept && stays_inside(path, child->link_target, top);
        } else {
            kept = S_ISREG(child->status.st_mode);
        }
        if (!kept) {
            if (tree.left_out++ == 0)
                tree.first_left_out = path;
            continue;
        }
        node.children[name] = std::move(child);
    }
    return true;
}

// Empty parts and "." are skipped, so "/A//B" and "A/./B" find the same node, and "/" or "" gives
// the root. ".." is not resolved but looked up as a name. A missing part ends the loop with null.
view_node* find_mutable(view_node& root, const std::string& path)
{
    view_node* node = &root;
    std::size_t at = 0;
    while (at < path.size() && node != nullptr) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        auto child = node->children.find(part);
        node = child == node->children.end() ? nullptr : child->second.get();
    }
    return node;
}

// The file a member changed or made, put in the tree, with the folders
// on its way made where the game folder has none.
void place_file(view_tree& tree, view_file& file)
{
    view_node* node = &tree.root;
    std::size_t at = 0;
    const std::string& path = file.path;
    while (true) {
        std::size_t end = path.find('/', at);
        std::string part = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? path.size() : end + 1;
        if (part.empty() || part == ".") {
            if (end == std::string::npos)
                return;
            continue;
        }
        // The [] makes an empty slot where the name is new; both branches below fill it before it
        // is used, so no null child stays in the tree.
        auto& slot = node->children[part];
        if (end == std::string::npos) {
            if (!slot) {
                slot = std::make_unique<view_node>();
                // A file that only a member made has no status of its own: owner and times come
                // from the game folder's root, then kind, mode and link count are set.
                slot->status = tree.root.status;
                slot->status.st_mode = S_IFREG | 0644;
                slot->status.st_nlink = 1;
            }
            // The permission bits stay and only the kind is forced, so a script with mode 0755
            // keeps it.
            slot->status.st_mode = S_IFREG | (slot->status.st_mode & 07777);
            slot->status.st_size = static_cast<off_t>(file.content.size());
            // Counted in units of 512 bytes, rounded up: 1000 bytes give (1000 + 511) / 512 = 2,
            // and an empty file gives 0.
            slot->status.st_blocks = static_cast<blkcnt_t>((file.content.size() + 511) / 512);
            slot->changed = &file;
            // What stood here may have been a link or a folder; as a file it must keep neither
            // target nor children.
            slot->link_target.clear();
            slot->children.clear();
            return;
        }
        if (!slot) {
            slot = std::make_unique<view_node>();
            slot->status = tree.root.status;
            slot->status.st_mode = S_IFDIR | 0755;
            slot->status.st_nlink = 2;
        }
        node = slot.get();
    }
}

void remove_file(view_tree& tree, const std::string& path)
{
    std::size_t slash = path.rfind('/');
    view_node* parent = slash == std::string::npos ? &tree.root : find_mutable(tree.root, path.substr(0, slash));
    // Erasing a name that is not there does nothing, and the parent folder stays even when this
    // leaves it empty.
    if (parent != nullptr)
        parent->children.erase(slash == std::string::npos ? path : path.substr(slash + 1));
}

} // namespace

bool build_view_tree(int folder, view_plan& plan, view_tree& tree, std::string& error)
{
    if (fstat(folder, &tree.root.status) != 0) {
        error = ".: cannot be looked at: " + system_reason(errno);
        return false;
    }
    char top[PATH_MAX];
    // Taken from the current directory, not from the descriptor: the caller must have made the
    // folder current, or links would be judged against another place.
    if (realpath(".", top) == nullptr) {
        error = ".: cannot be looked at: " + system_reason(errno);
        return false;
    }
    if (!walk_folder(folder, "", top, tree.root, tree, error))
        return false;
    for (const std::string& key : plan.order) {
        view_file& file = plan.files[key];
        // An unchanged file is already in the tree from the walk, with its bytes still in the game
        // folder.
        if (!file.changed)
            continue;
        if (file.present)
            place_file(tree, file);
        else
            remove_file(tree, file.path);
    }
    return true;
}

const view_node* find_node(const view_tree& tree, const std::string& path)
{
    // The cast only lets both lookups share one function: find_mutable changes nothing, and the
    // result is const again.
    return find_mutable(const_cast<view_node&>(tree.root), path);
}
