// The view is planned whole before the mount (view_plan), its tree built
// once (view_tree); a request finds its node by path. Reads of what a
// member changed come from the pieces of its content, each checked against
// the stamp of the file it comes from; the rest of the folder passes
// through, opened below the game folder and never for writing. With
// saves, every change goes to the save folder, which is looked at first.
#define FUSE_USE_VERSION 312

#include "folder_mount.h"

#include "descriptor_io.h"
#include "printable.h"
#include "save_layer.h"
#include "view_plan.h"
#include "view_tree.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <functional>
#include <memory>
#include <set>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The state of one mount. mount_folder fills it completely before the first request and hands its
// address to fuse, so every handler works on this one object, from several threads at once unless
// the loop is single-threaded. A found_path keeps bare pointers to nodes of the tree, so the tree
// must neither move nor be rebuilt while requests are served.
struct mounted_folder {
    view_plan plan;
    view_tree tree;
    save_layer saves;
    int game = -1;  // the game folder, open
    // Sized in mount_folder once the number of sources is known. The flags are atomic because
    // reads in different threads can find the same change at the same moment.
    std::unique_ptr<std::atomic<bool>[]> changed_said;  // by source: its change was told
};

// What an open file reads from.
struct open_file {
    // Stays -1 where content is set: an open file has one or the other. on_release closes it.
    int descriptor = -1;                  // a file of the game folder or of the saves
    // Points into what the mount keeps, so on_release does not free it. Null for a file that is
    // read through its descriptor.
    const view_content* content = nullptr;  // what a member changed
};

mounted_folder& mounted()
{
    // Valid only inside a request, where fuse has a context for the calling thread. The pointer is
    // the one on_init returned.
    return *static_cast<mounted_folder*>(fuse_get_context()->private_data);
}

std::string relative(const char* path)
{
    // Turns "/data/a.cfg" into "data/a.cfg" and "/" into the empty string, which stands for the
    // top folder throughout the code below.
    while (*path == '/')
        ++path;
    return path;
}

// "data/maps/a.bin" gives "data/maps"; a name without a slash gives the empty string, the top
// folder.
std::string parent_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder name stays empty unless mount_folder opened a save layer, so an empty name is the
// sign of a read-only mount.
bool has_saves(const mounted_folder& folder)
{
    return !folder.saves.folder.empty();
}

// Where a path was found: nowhere or removed, in the save folder, or only in the planned view.
enum class place { none, saved, view };

struct found_path {
    place where = place::none;
    // Also set for a saved path when the view has an unremoved node of the same name beneath it.
    // Listing, removing and renaming depend on that to know that the view would show through.
    const view_node* node = nullptr;  // view
    struct stat status {};
};

// Settles what a path means, and nearly every handler starts here. A saved entry wins over the
// view's, a removal hides the view's, and what is left comes from the tree. With "a.cfg" both
// saved and in the tree, the result is the saved one's status, with node set to the tree's.
found_path look_up(mounted_folder& folder, const std::string& path)
{
    found_path found;
    // Names the layer keeps for itself are passed over, so its own files do not show up as saved
    // ones. lstat describes a link itself rather than what it points to.
    if (has_saves(folder) && (path.empty() || !layer_own_name(parent_of(path), name_of(path))) &&
        lstat(saved_path(folder.saves, path).c_str(), &found.status) == 0) {
        found.where = place::saved;
        // The top folder cannot be removed, so its node is taken without asking the removal list.
        if (path.empty())
            found.node = &folder.tree.root;
        else if (!hidden_by_removal(folder.saves, path))
            found.node = find_node(folder.tree, path);
        return found;
    }
    // Must come before the tree is searched: the tree is never altered by a removal and still
    // holds the node.
    if (has_saves(folder) && !path.empty() && hidden_by_removal(folder.saves, path))
        return found;
    found.node = find_node(folder.tree, path);
    if (found.node != nullptr) {
        found.where = place::view;
        found.status = found.node->status;
    }
    return found;
}

void tell_changed(mounted_folder& folder, int source)
{
    // exchange gives back the old value, so of several threads that meet the change together only
    // the first prints. A negative source means there is no file to name.
    if (source < 0 || folder.changed_said[static_cast<std::size_t>(source)].exchange(true))
        return;
    std::fprintf(stderr, "trnmount: %s changed while mounted: what the view makes of it is not served\n",
                 printable(folder.plan.sources.at(source).label).c_str());
}

void* on_init(fuse_conn_info*, fuse_config* config)
{
    mounted_folder& folder = mounted();
    // The inode numbers in the status are not passed on; fuse gives out its own. The game folder
    // and the save folder may lie on different file systems, where the numbers could collide.
    config->use_ino = 0;
    // Reads, writes and releases find their file by its handle: no path is
    // made for them.
    config->nullpath_ok = 1;
    // A file removed while open is removed, not hidden under another name.
    config->hard_remove = 1;
    // Nothing changes below a read-only view, so the kernel keeps what it read.
    config->kernel_cache = has_saves(folder) ? 0 : 1;
    // fuse makes the returned pointer the private data of later requests, which is what mounted()
    // reads.
    return &folder;
}

int on_getattr(const char* path, struct stat* status, fuse_file_info* info)
{
    if (path == nullptr) {
        // A file removed while open, asked for by its handle.
        auto* file = info != nullptr ? reinterpret_cast<open_file*>(info->fh) : nullptr;
        // Without a descriptor there is nothing left to ask: a file read from content has its
        // status in the tree, and that is found by path only.
        if (file == nullptr || file->descriptor < 0)
            return -ENOENT;
        return fstat(file->descriptor, status) == 0 ? 0 : -errno;
    }
    found_path found = look_up(mounted(), relative(path));
    if (found.where == place::none)
        return -ENOENT;
    *status = found.status;
    return 0;
}

// Saved links are read from disk, the view's links from the target kept in the tree.
int on_readlink(const char* path, char* buffer, size_t size)
{
    mounted_folder& folder = mounted();
    std::string name = relative(path);
    found_path found = look_up(folder, name);
    if (found.where == place::none)
        return -ENOENT;
    if (!S_ISLNK(found.status.st_mode))
        return -EINVAL;
    std::string target;
    if (found.where == place::saved) {
        std::vector<char> bytes(PATH_MAX);
        ssize_t length = readlink(saved_path(folder.saves, name).c_str(), bytes.data(), bytes.size());
        if (length < 0)
            return -errno;
        // readlink writes no closing zero, so the length it returns has to be used.
        target.assign(bytes.data(), static_cast<std::size_t>(length));
    } else {
        target = found.node->link_target;
    }
    if (size == 0)
        return -EINVAL;
    // One byte is kept for the closing zero and a longer target is cut, as fuse expects: with size
    // 5, "abcdefg" becomes "abcd".
    std::size_t length = std::min(size - 1, target.size());
    std::memcpy(buffer, target.data(), length);
    buffer[length] = '\0';
    return 0;
}

// A folder opened for listing keeps its path: with handles for paths, the
// listing is asked for by handle alone.
int on_opendir(const char* path, fuse_file_info* info)
{
    // The string belongs to the handle until on_releasedir deletes it.
    info->fh = reinterpret_cast<std::uint64_t>(new std::string(relative(path)));
    return 0;
}

int on_releasedir(const char*, fuse_file_info* info)
{
    delete reinterpret_cast<std::string*>(info->fh);
    return 0;
}

// Merges the saved folder's entries with the view's. The whole listing is given in one call with
// offset 0, so fuse buffers it and no position has to be kept between calls.
int on_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* info, fuse_readdir_flags)
{
    mounted_folder& folder = mounted();
    const std::string& name = *reinterpret_cast<std::string*>(info->fh);
    found_path found = look_up(folder, name);
    if (found.where == place::none)
        return -ENOENT;
    if (!S_ISDIR(found.status.st_mode))
        return -ENOTDIR;
    // A set, because a file that was copied up is in both the saves and the tree but must be
    // listed once.
    std::set<std::string> names;
    if (found.where == place::saved) {
        if (DIR* listing = opendir(saved_path(folder.saves, name).c_str())) {
            while (dirent* entry = readdir(listing)) {
                std::string child = entry->d_name;
                // The layer's own files are left out here just as look_up refuses to find them.
                if (child != "." && child != ".." && !layer_own_name(name, child))
                    names.insert(child);
            }
            closedir(listing);
        }
    }
    // This runs for a saved folder too: making "data" in the saves must not hide the view's other
    // files in it. A removed name that was made anew is still listed, since it came in from the
    // saved folder above.
    if (found.node != nullptr && found.node->is_folder())
        for (const auto& [child, node] : found.node->children)
            if (!has_saves(folder) || !hidden_by_removal(folder.saves, name.empty() ? child : name + "/" + child))
                names.insert(child);
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const std::string& child : names)
        if (fill(buffer, child.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    return 0;
}

// Reads the bytes of an open file into buffer: of what a member changed
// (content), else of the file open as descriptor; the count (fewer only at
// the end), or -errno.
long read_file_bytes(mounted_folder& folder, const view_content* content, int descriptor, std::uint64_t offset,
                     char* buffer, std::size_t size)
{
    std::size_t done = 0;
    if (content != nullptr) {
        int source = -1;
        // On failure source is set to the file at fault, where there is one, so that the change
        // can be told by name.
        content_read how = read_content(folder.plan.sources, *content, offset, buffer, size, done, source);
        if (how != content_read::done) {
            // A changed source fails the read rather than mixing old and new bytes. The message
            // comes once per source, the error at each such read.
            if (how == content_read::changed)
                tell_changed(folder, source);
            return -EIO;
        }
        return static_cast<long>(done);
    }
    if (!read_all_at(descriptor, offset, buffer, size, done))
        return -errno;
    return static_cast<long>(done);
}

// The folder at path and those on its way made in the saves where they are
// not there yet, each as the view has it.
int make_saved_folders(mounted_folder& folder, const std::string& parent)
{
    if (parent.empty())
        return 0;
    // Goes down one folder at a time. For "data/maps/e1" the parts are "data", "data/maps" and
    // "data/maps/e1", with at moving from 0 to 5 to 10 and then to npos, which ends the loop.
    for (std::size_t at = 0; at != std::string::npos;) {
        std::size_t end = parent.find('/', at);
        std::string part = parent.substr(0, end);
        at = end == std::string::npos ? end : end + 1;
        std::string saved = saved_path(folder.saves, part);
        struct stat status;
        if (lstat(saved.c_str(), &status) == 0) {
            // A saved file or link in the way is not replaced; nothing can be made below it.
            if (!S_ISDIR(status.st_mode))
                return -ENOTDIR;
            continue;
        }
        const view_node* node = find_node(folder.tree, part);
        // The view's permission bits are taken over; a folder the view does not know gets 0755.
        mode_t mode = node != nullptr ? node->status.st_mode & 07777 : 0755;
        // The owner's bits are added because this process has to make files inside: a view folder
        // of mode 0555 is made as 0755. EEXIST counts as success, since the folder is then there.
        if (mkdir(saved.c_str(), mode | 0700) != 0 && errno != EEXIST)
            return -errno;
    }
    return 0;
}

// The folders on the way to path made in the saves.
int make_saved_parents(mounted_folder& folder, const std::string& path)
{
    return make_saved_folders(folder, parent_of(path));
}

// The view's file at path copied whole into the saves at to: written
// beside, flushed, then renamed in.
int copy_up(mounted_folder& folder, const std::string& path, const std::string& to)
{
    found_path found = look_up(folder, path);
    // A file already saved needs no copy, so this can be called without checking first.
    if (found.where != place::view)
        return found.where == place::none ? -ENOENT : 0;
    // Only regular files can be copied here. For a link the caller gets EXDEV, the error at which
    // programs such as mv copy for themselves.
    if (!S_ISREG(found.status.st_mode))
        return -EXDEV;
    if (int made = make_saved_parents(folder, to); made != 0)
        return made;
    const view_node& node = *found.node;
    // A file no member changed is read from the game folder, a changed one from its pieces, so
    // source stays -1 for the latter.
    int source = node.changed == nullptr ? open_for_reading(folder.game, node.folder_path, true) : -1;
    if (node.changed == nullptr && source < 0)
        return -errno;
    std::string parent = parent_of(to);
    // The work file lies in the same folder as its target, so the rename stays within one file
    // system and is a single step: for "data/a.cfg" it is "data/.a.cfg" plus the suffix. The name
    // is fixed, so callers must hold the saves lock, or two copies could write into one work file.
    std::string work = saved_path(folder.saves, parent.empty() ? "." + name_of(to) + SAVES_WORK_SUFFIX
                                                               : parent + "/." + name_of(to) + SAVES_WORK_SUFFIX);
    // O_TRUNC clears what a copy that was cut short may have left under this name.
    int copy = open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, node.status.st_mode & 07777);
    int result = copy < 0 ? -errno : 0;
    std::vector<char> buffer(1 << 20);
    const view_content* content = node.changed != nullptr ? &node.changed->content : nullptr;
    for (std::uint64_t at = 0; result == 0;) {
        long got = read_file_bytes(folder, content, source, at, buffer.data(), buffer.size());
        // Zero is the end of the file and leaves result at 0; a negative count is the error and
        // becomes the result.
        if (got <= 0) {
            result = static_cast<int>(got);
            break;
        }
        if (!write_all(copy, buffer.data(), static_cast<std::size_t>(got)))
            result = errno != 0 ? -errno : -EIO;
        at += static_cast<std::uint64_t>(got);
    }
    if (result == 0) {
        // The copy keeps the view's times, so a program that compares them does not take the file
        // for changed. A failure here does not stop the copy.
        timespec times[2] = {node.status.st_atim, node.status.st_mtim};
        futimens(copy, times);
        // The data must be on disk before the rename; otherwise a crash could leave the final name
        // on an incomplete file.
        if (fsync(copy) != 0)
            result = -errno;
    }
    // Some file systems report a failed write only at close, so this is checked before the rename.
    // An earlier error is kept over this one.
    if (copy >= 0 && close(copy) != 0 && result == 0)
        result = -errno;
    if (source >= 0)
        close(source);
    if (result == 0 && rename(work.c_str(), saved_path(folder.saves, to).c_str()) != 0)
        result = -errno;
    if (result != 0)
        unlink(work.c_str());
    return result;
}

// O_TRUNC counts even together with O_RDONLY, because it empties the file.
bool wants_writing(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) != 0;
}

// Opening for writing always ends at a file in the saves. Opening for reading takes the saved
// file, the changed content or the game's own file, in that order.
int on_open(const char* path, fuse_file_info* info)
{
    mounted_folder& folder = mounted();
    std::string name = relative(path);
    auto file = std::make_unique<open_file>();
    if (wants_writing(info->flags)) {
        if (!has_saves(folder))
            return -EROFS;
        // Held from the look-up to the open, so that no removal or rename comes between finding
        // the file and having its saved copy open.
        std::lock_guard<std::mutex> hold(folder.saves.lock);
        found_path found = look_up(folder, name);
        if (found.where == place::none)
            return -ENOENT;
        // The old bytes are still wanted, even if the program goes on to write just one of them,
        // so the file is first copied whole.
        if (found.where == place::view && !(info->flags & O_TRUNC))
            if (int copied = copy_up(folder, name, name); copied != 0)
                return copied;
        // The content is about to be thrown away, so nothing is copied: the folders are made, and
        // the open below makes an empty file.
        if (found.where == place::view && (info->flags & O_TRUNC))
            if (int made = make_saved_parents(folder, name); made != 0)
                return made;
        // The file is known to exist by now, and O_EXCL would fail on the very copy that copy_up
        // made. O_CREAT goes back in only where the saves have no file yet.
        int flags = info->flags & ~(O_CREAT | O_EXCL);
        if (found.where == place::view)
            flags |= O_CREAT;
        file->descriptor = open(saved_path(folder.saves, name).c_str(), flags | O_CLOEXEC, found.status.st_mode & 07777);
        if (file->descriptor < 0)
            return -errno;
    } else {
        found_path found = look_up(folder, name);
        if (found.where == place::none)
            return -ENOENT;
        if (found.where == place::saved) {
            file->descriptor = open(saved_path(folder.saves, name).c_str(), O_RDONLY | O_CLOEXEC);
        } else if (found.node->changed != nullptr) {
            // No descriptor is opened: on_read gathers the bytes from the pieces.
            file->content = &found.node->changed->content;
        } else {
            file->descriptor = open_for_reading(folder.game, found.node->folder_path, true);
        }
        if (file->content == nullptr && file->descriptor < 0)
            return -errno;
        // Pages the kernel kept from an earlier open may be used again only where no save can have
        // changed the file since.
        info->keep_cache = !has_saves(folder);
    }
    // From here the handle owns the object and on_release deletes it; on the early returns above,
    // the unique_ptr still does.
    info->fh = reinterpret_cast<std::uint64_t>(file.release());
    return 0;
}

int on_create(const char* path, mode_t mode, fuse_file_info* info)
{
    mounted_folder& folder = mounted();
    if (!has_saves(folder))
        return -EROFS;
    std::string name = relative(path);
    std::lock_guard<std::mutex> hold(folder.saves.lock);
    // A file under one of the layer's own names would never be found again by look_up, so it is
    // refused.
    if (layer_own_name(parent_of(name), name_of(name)))
        return -EACCES;
    if (int made = make_saved_parents(folder, name); made != 0)
        return made;
    auto file = std::make_unique<open_file>();
    // The removal list need not be touched when a removed name is made again: look_up tries the
    // saved file before it asks about removals.
    file->descriptor = open(saved_path(folder.saves, name).c_str(), info->flags | O_CREAT | O_CLOEXEC, mode);
    if (file->descriptor < 0)
        return -errno;
    info->fh = reinterpret_cast<std::uint64_t>(file.release());
    return 0;
}

int on_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info)
{
    auto* file = reinterpret_cast<open_file*>(info->fh);
    if (offset < 0)
        return -EINVAL;
    return static_cast<int>(
        read_file_bytes(mounted(), file->content, file->descriptor, static_cast<std::uint64_t>(offset), buffer, size));
}

int on_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* info)
{
    auto* file = reinterpret_cast<open_file*>(info->fh);
    // Files served from content can only be read. A writable open never sets content, as it goes
    // to a saved file.
    if (file->content != nullptr || file->descriptor < 0)
        return -EBADF;
    ssize_t written = pwrite(file->descriptor, buffer, size, offset);
    return written < 0 ? -errno : static_cast<int>(written);
}

int on_release(const char*, fuse_file_info* info)
{
    auto* file = reinterpret_cast<open_file*>(info->fh);
    int result = 0;
    // The result of close is passed on, but the handle is deleted either way, since no later
    // request will bring it.
    if (file->descriptor >= 0 && close(file->descriptor) != 0)
        result = -errno;
    delete file;
    return result;
}

int on_fsync(const char*, int data_only, fuse_file_info* info)
{
    auto* file = reinterpret_cast<open_file*>(info->fh);
    // Content has no file of its own to flush.
    if (file->descriptor < 0)
        return 0;
    return (data_only ? fdatasync(file->descriptor) : fsync(file->descriptor)) == 0 ? 0 : -errno;
}

// The file at path made a saved one where it is the view's: the change
// that follows is the save's.
int saved_for_change(mounted_folder& folder, const std::string& name)
{
    found_path found = look_up(folder, name);
    if (found.where == place::none)
        return -ENOENT;
    if (found.where != place::view)
        return 0;
    // A folder is made in the saves without its files, which go on coming from the view; a file
    // has to be copied with its bytes.
    return S_ISDIR(found.status.st_mode) ? make_saved_folders(folder, name) : copy_up(folder, name, name);
}

// A change of the file at path made on its saved copy (copied up first
// where it is the view's): change gets the saved path, and says 0 or -1
// with errno.
int change_saved(const char* path, const std::function<int(const char* saved)>& change)
{
    if (path == nullptr)
        return -ENOENT;  // removed while open: nothing of the view is left to change
    mounted_folder& folder = mounted();
    if (!has_saves(folder))
        return -EROFS;
    std::string name = relative(path);
    // Covers both the copying up and the change, so that the saved path still means the same file
    // when change runs.
    std::lock_guard<std::mutex> hold(folder.saves.lock);
    if (int saved = saved_for_change(folder, name); saved != 0)
        return saved;
    return change(saved_path(folder.saves, name).c_str()) == 0 ? 0 : -errno;
}

int on_truncate(const char* path, off_t size, fuse_file_info* info)
{
    // An open file is cut through its own descriptor, which also works once its name is gone and
    // path is null. Otherwise the change goes by path.
    if (info != nullptr && info->fh != 0 && has_saves(mounted())) {
        auto* file = reinterpret_cast<open_file*>(info->fh);
        if (file->descriptor >= 0 && file->content == nullptr)
            return ftruncate(file->descriptor, size) == 0 ? 0 : -errno;
    }
    return change_saved(path, [&](const char* saved) { return truncate(saved, size); });
}

int on_chmod(const char* path, mode_t mode, fuse_file_info*)
{
    return change_saved(path, [&](const char* saved) { return chmod(saved, mode); });
}

int on_chown(const char* path, uid_t user, gid_t group, fuse_file_info*)
{
    // lchown acts on a link itself; following it could reach a file outside the saves.
    return change_saved(path, [&](const char* saved) { return lchown(saved, user, group); });
}

int on_utimens(const char* path, const timespec times[2], fuse_file_info*)
{
    // As with on_chown, a link's own times are set and not those of its target.
    return change_saved(path, [&](const char* saved) { return utimensat(AT_FDCWD, saved, times, AT_SYMLINK_NOFOLLOW); });
}

int on_mkdir(const char* path, mode_t mode)
{
    mounted_folder& folder = mounted();
    if (!has_saves(folder))
        return -EROFS;
    std::string name = relative(path);
    std::lock_guard<std::mutex> hold(folder.saves.lock);
    // Looks at both the saves and the view, so a folder only the view has is reported as existing
    // too.
    if (look_up(folder, name).where != place::none)
        return -EEXIST;
    if (layer_own_name(parent_of(name), name_of(name)))
        return -EACCES;
    if (int made = make_saved_parents(folder, name); made != 0)
        return made;
    // A folder made where one of the view's was removed starts out empty: the removal still
    // stands, so look_up gives it no node and the old children are not merged in.
    return mkdir(saved_path(folder.saves, name).c_str(), mode) == 0 ? 0 : -errno;
}

int on_symlink(const char* target, const char* path)
{
    mounted_folder& folder = mounted();
    if (!has_saves(folder))
        return -EROFS;
    std::string name = relative(path);
    std::lock_guard<std::mutex> hold(folder.saves.lock);
    if (look_up(folder, name).where != place::none)
        return -EEXIST;
    if (int made = make_saved_parents(folder, name); made != 0)
        return made;
    // The target is stored as given, neither resolved nor checked.
    return symlink(target, saved_path(folder.saves, name).c_str()) == 0 ? 0 : -errno;
}

// What the view shows at path is gone: the saved one removed, the view's
// listed as removed.
int remove_path(mounted_folder& folder, const std::string& name, bool folder_wanted)
{
    // Callers hold the saves lock. found may describe a saved entry, a view node or both, and each
    // of the two is dealt with below.
    found_path found = look_up(folder, name);
    if (found.where == place::none)
        return -ENOENT;
    bool is_folder = S_ISDIR(found.status.st_mode);
    if (folder_wanted && !is_folder)
        return -ENOTDIR;
    if (!folder_wanted && is_folder)
        return -EISDIR;
    if (folder_wanted) {
        bool empty = true;
        // Checks the view's children only: any that was not removed keeps the folder. Saved
        // children are caught further down by rmdir, which fails on a folder that is not empty.
        if (found.node != nullptr && found.node->is_folder())
            for (const auto& child : found.node->children)
                empty = empty && hidden_by_removal(folder.saves, name + "/" + child.first);
        if (!empty)
            return -ENOTEMPTY;
    }
    if (found.where == place::saved) {
        std::string saved = saved_path(folder.saves, name);
        if ((folder_wanted ? rmdir(saved.c_str()) : unlink(saved.c_str())) != 0)
            return -errno;
    }
    // Needed even after a saved copy was deleted. If "a.cfg" was changed and then removed, unlink
    // takes only the copy, and without this note the view's older "a.cfg" would show again.
    if (found.node != nullptr && !note_removed(folder.saves, name))
        return -errno;
    return 0;
}

int on_unlink(const char* path)
{
    mounted_folder& folder = mounted();
    if (!has_saves(folder))
        return -EROFS;
    std::lock_guard<std::mutex> hold(folder.saves.lock);
    return remove_path(folder, relative(path), false);
}

int on_rmdir(const char* path)
{
    mounted_folder& folder = mounted();
    if (!has_saves(folder))
        return -EROFS;
    std::lock_guard<std::mutex> hold(folder.saves.lock);
    return remove_path(folder, relative(path), true);
}

int on_rename(const char* from_path, const char* to_path, unsigned int flags)
{
    mounted_folder& folder = mounted();
    if (!has_saves(folder))
        return -EROFS;
    // Swapping two names is refused; the steps below move one name only.
    if (flags & RENAME_EXCHANGE)
        return -EINVAL;
    std::string from = relative(from_path);
    std::string to = relative(to_path);
    std::lock_guard<std::mutex> hold(folder.saves.lock);
    found_path source = look_up(folder, from);
    if (source.where == place::none)
        return -ENOENT;
    // Checked for the new name only: a source with such a name is not found among the saves in the
    // first place.
    if (layer_own_name(parent_of(to), name_of(to)))
        return -EACCES;
    // A view file at the new name needs no removal note when it is replaced, since look_up prefers
    // the saved file that will stand there.
    found_path target = look_up(folder, to);
    if (target.where != place::none && (flags & RENAME_NOREPLACE))
        return -EEXIST;
    bool is_folder = S_ISDIR(source.status.st_mode);
    // A folder may replace only a folder, and a file only something that is no folder, as rename
    // itself demands.
    if (target.where != place::none && S_ISDIR(target.status.st_mode) != is_folder)
        return is_folder ? -ENOTDIR : -EISDIR;
    // A folder the view shows is not moved whole: as on other layered
    // mounts, the program that moves it copies it instead.
    if (is_folder && (source.node != nullptr || target.node != nullptr))
        return -EXDEV;
    if (int made = make_saved_parents(folder, to); made != 0)
        return made;
    // A saved file is moved within the layer. One that only the view has is copied straight to its
    // new name, with no copy made at the old one.
    if (source.where == place::saved) {
        if (rename(saved_path(folder.saves, from).c_str(), saved_path(folder.saves, to).c_str()) != 0)
            return -errno;
    } else if (int copied = copy_up(folder, from, to); copied != 0) {
        return copied;
    }
    // Renamed in first, then the old name listed gone: a kill between
    // leaves the file at both names, never at none.
    if (source.node != nullptr && !hidden_by_removal(folder.saves, from) && !note_removed(folder.saves, from))
        return -errno;
    return 0;
}

int on_statfs(const char*, struct statvfs* status)
{
    mounted_folder& folder = mounted();
    // With saves, the free space that matters is that of the disk the changes go to.
    int result = has_saves(folder) ? statvfs(folder.saves.folder.c_str(), status) : fstatvfs(folder.game, status);
    return result == 0 ? 0 : -errno;
}

// Handlers that change files by path are set for a read-only mount as well; they answer EROFS
// themselves when there is no save folder.
fuse_operations folder_operations()
{
    fuse_operations operations{};
    operations.init = on_init;
    operations.getattr = on_getattr;
    operations.readlink = on_readlink;
    operations.opendir = on_opendir;
    operations.readdir = on_readdir;
    operations.releasedir = on_releasedir;
    operations.open = on_open;
    operations.create = on_create;
    operations.read = on_read;
    operations.write = on_write;
    operations.release = on_release;
    operations.fsync = on_fsync;
    operations.truncate = on_truncate;
    operations.chmod = on_chmod;
    operations.chown = on_chown;
    operations.utimens = on_utimens;
    operations.mkdir = on_mkdir;
    operations.symlink = on_symlink;
    operations.unlink = on_unlink;
    operations.rmdir = on_rmdir;
    operations.rename = on_rename;
    operations.statfs = on_statfs;
    return operations;
}

// Empty where the path cannot be resolved, for instance because it does not exist yet;
// mount_folder uses this to tell that the save folder has still to be made.
std::string real_path_of(const std::string& path)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? std::string(real) : std::string();
}

// Both must be real paths. The added slash keeps neighbours apart: "/games/ab" is not inside
// "/games/a". A folder counts as inside itself.
bool inside(const std::string& inner, const std::string& outer)
{
    return inner == outer || inner.compare(0, outer.size() + 1, outer + "/") == 0;
}

// Needed for paths from the command line, since mount_folder later moves into the game folder,
// where a relative path would mean something else.
std::string absolute(const std::string& path)
{
    std::error_code ignored;  // where the current folder is gone, the path stays as given
    std::filesystem::path made = std::filesystem::absolute(path, ignored);
    return made.empty() ? path : made.string();
}

// A save folder at real (its real path, or where it will be made) would
// write into the game: inside it or the mount point, or holding the game.
bool saves_misplaced(const std::string& real, const std::string& game, const std::string& mount_point,
                     const std::string& given)
{
    // An empty path gives nothing to compare and passes; mount_folder asks again once the folder
    // has been made.
    if (real.empty() || !(inside(real, game) || inside(game, real) || inside(real, mount_point)))
        return false;
    std::fprintf(stderr, "trnmount: %s: the save folder may be neither inside the game folder or the mount point nor "
                         "hold the game folder: saves would change the game\n", printable(given).c_str());
    return true;
}

// Builds the fuse arguments, mounts, and stays in the request loop until the unmount. Each step
// runs only if the one before it succeeded, and the clean-up goes in reverse order; result stays
// -1 when the loop is never reached.
int serve_folder(const folder_mount_request& request, mounted_folder& folder, const std::string& mount_point)
{
    // default_permissions has the kernel check modes and owners before a request arrives; the
    // handlers make no such check.
    std::string options = request.fs_name + ",default_permissions";
    if (!has_saves(folder))
        options += ",ro";
    std::vector<std::string> words = {"trnmount", mount_point, "-o", options};
    words.insert(words.end(), request.fuse_options.begin(), request.fuse_options.end());
    std::vector<char*> arguments;
    // The pointers lead into the strings in words, so words must not change from here on and has
    // to outlive args.
    for (std::string& word : words)
        arguments.push_back(&word[0]);
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(arguments.size()), arguments.data());
    fuse_cmdline_opts cmdline;
    if (fuse_parse_cmdline(&args, &cmdline) != 0) {
        fuse_opt_free_args(&args);
        return -1;
    }
    fuse_operations operations = folder_operations();
    int result = -1;
    if (fuse* mount = fuse_new(&args, &operations, sizeof operations, &folder)) {
        if (fuse_mount(mount, cmdline.mountpoint) == 0) {
            fuse_session* session = fuse_get_session(mount);
            if (fuse_set_signal_handlers(session) == 0) {
                // Comes after the mount, so a failure to mount still reaches the terminal, and
                // before the loop, because the fork takes along only the calling thread. In the
                // background it also changes the working folder, so game files are reached through
                // the open descriptor.
                fuse_daemonize(cmdline.foreground);
                if (cmdline.singlethread) {
                    result = fuse_loop(mount);
                } else {
                    fuse_loop_config* loop = fuse_loop_cfg_create();
                    fuse_loop_cfg_set_clone_fd(loop, cmdline.clone_fd);
                    fuse_loop_cfg_set_max_threads(loop, cmdline.max_threads);
                    // Here handlers run side by side, which is why the saves have a lock and
                    // changed_said is atomic.
                    result = fuse_loop_mt(mount, loop);
                    fuse_loop_cfg_destroy(loop);
                }
                fuse_remove_signal_handlers(session);
            }
            fuse_unmount(mount);
        }
        fuse_destroy(mount);
    }
    // fuse_parse_cmdline allocates this string and leaves it to the caller to free.
    std::free(cmdline.mountpoint);
    fuse_opt_free_args(&args);
    return result;
}

} // namespace

// Checks the places first, then opens the saves, plans the view, builds its tree and serves it.
// Returns 0 after a normal end, 2 for a misplaced folder or busy saves, 3 when something cannot be
// opened, built or served, and the plan's own status when the plan is refused.
int mount_folder(const folder_mount_request& request)
{
    std::string game = real_path_of(request.game_folder);
    std::string mount_point = real_path_of(request.mount_point);
    if (inside(mount_point, game)) {
        std::fprintf(stderr, "trnmount: %s: the mount point is inside the game folder, which the view would then "
                             "show inside itself\n", printable(request.mount_point).c_str());
        return 2;
    }
    auto folder = std::make_unique<mounted_folder>();
    if (!request.saves.empty()) {
        std::string error;
        std::string saves = absolute(request.saves);
        // Where the folder is, or would be once made: it is made only when
        // that is no place of the game's.
        std::string real = real_path_of(saves);
        if (real.empty()) {
            // For "/mnt/saves/new/" where only "/mnt/saves" exists, the last slash is dropped, the
            // parent resolved and "new" put back, giving "/mnt/saves/new". With the slash left on,
            // the last part would be empty and the parent would be the missing folder itself.
            while (saves.size() > 1 && saves.back() == '/')
                saves.pop_back();
            std::size_t slash = saves.rfind('/');
            std::string parent = real_path_of(slash == 0 ? "/" : saves.substr(0, slash));
            if (!parent.empty())
                real = parent + "/" + saves.substr(slash + 1);
        }
        if (saves_misplaced(real, game, mount_point, request.saves))
            return 2;
        if (!open_save_layer(saves, folder->saves, error)) {
            std::fprintf(stderr, "trnmount: %s\n", printable(error).c_str());
            return 3;
        }
        // And where it is once made, links followed, before anything is
        // written or removed in it.
        if (saves_misplaced(folder->saves.folder, game, mount_point, request.saves))
            return 2;
        bool busy = false;
        if (!take_save_layer(folder->saves, error, busy)) {
            std::fprintf(stderr, "trnmount: %s\n", printable(error).c_str());
            // Busy saves are told apart from a real failure by the exit status.
            return busy ? 2 : 3;
        }
    }
    view_request planned;
    for (const std::string& member : request.members) {
        // Made absolute before the fchdir below; the label keeps the spelling the user gave.
        planned.members.push_back(absolute(member));
        planned.labels.push_back(member);
    }
    planned.later_wins = request.later_wins;
    // This descriptor serves every later read of the game folder, so it stays open until serving
    // ends.
    folder->game = open(game.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder->game < 0 || fchdir(folder->game) != 0) {
        std::fprintf(stderr, "trnmount: %s: cannot be opened: %s\n", printable(request.game_folder).c_str(),
                     std::strerror(errno));
        return 3;
    }
    plan_view(planned, folder->plan);
    if (folder->plan.refused) {
        // The details of a refusal go to standard output and the summary to standard error, so a
        // script can collect the former.
        for (const std::string& line : folder->plan.lines)
            std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        if (folder->plan.status == view_unreadable)
            std::fprintf(stderr, "trnmount: nothing was mounted: a script, a kit or a file cannot be read\n");
        else
            std::fprintf(stderr, "trnmount: nothing was mounted: every script and kit must apply where the ones "
                                 "before it leave the files\n");
        return folder->plan.status;
    }
    // Notes do not stop the mount.
    for (const std::string& note : folder->plan.notes)
        std::fprintf(stderr, "trnmount: %s\n", note.c_str());
    std::string error;
    // Needs the finished plan, and has to be complete before serving, since no request adds nodes
    // to it.
    if (!build_view_tree(folder->game, folder->plan, folder->tree, error)) {
        std::fprintf(stderr, "trnmount: %s: %s\n", printable(request.game_folder).c_str(), printable(error).c_str());
        return 3;
    }
    if (folder->tree.left_out > 0)
        std::fprintf(stderr, "trnmount: %s: %zu left out that are neither files, folders nor links that stay inside "
                             "it (the first: %s)\n", printable(request.game_folder).c_str(), folder->tree.left_out,
                     printable(folder->tree.first_left_out).c_str());
    // The closing parentheses set every flag to false. This waits for the plan, which settles how
    // many sources there are.
    folder->changed_said.reset(new std::atomic<bool>[folder->plan.sources.count() + 1]());
    int result = serve_folder(request, *folder, mount_point);
    // The loop is over by now, so no request can still be using the descriptor.
    close(folder->game);
    return result == 0 ? 0 : 3;
}
