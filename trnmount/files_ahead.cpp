#include "files_ahead.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

namespace {

// Files up to this size count as small: a larger one is read in pieces
// by the kernel's own read-ahead, and a program that reads one may well
// want none of the files after it.
constexpr std::uint64_t small_file_limit = 1024 * 1024;

// The pages go over in pieces of this size (a whole number of pages,
// which the kernel then holds complete), through one buffer per store.
constexpr std::size_t piece_size = 256 * 1024;

// What one read may hand over besides its own data: a few dozen files or
// a few MiB, whichever comes first.
constexpr unsigned files_per_read = 32;
constexpr std::uint64_t bytes_per_read = 4 * 1024 * 1024;

// True where the kernel took the pages; false where it cannot take them,
// for that file (it has not met the file yet) or at all.
bool store(mounted_package& package, const trn_node& file, char* buffer)
{
    for (std::uint64_t at = 0; at < file.size; at += piece_size) {
        size_t done = 0;
        if (trn_read(package.package, file.entry, at, buffer, piece_size, &done) != TRN_OK || done == 0)
            return false;  // the read of the file itself will say what is wrong
        // FUSE_BUFVEC_INIT, spelled out: the macro is a C compound literal.
        fuse_bufvec pages{};
        pages.count = 1;
        pages.buf[0].size = done;
        pages.buf[0].mem = buffer;
        pages.buf[0].fd = -1;
        int result = fuse_lowlevel_notify_store(package.session, inode_of(file.id),
                                                static_cast<off_t>(at), &pages, static_cast<fuse_buf_copy_flags>(0));
        if (result == -ENOSYS || result == -EINVAL)
            package.stores_refused.store(true);
        if (result != 0)
            return false;
    }
    return true;
}

// A turn among the threads that hand pages over. The kernel may hold a page
// locked for a READ that is still queued, and a store to that page waits
// until the READ is answered: were every thread of the loop waiting so, no
// thread would be left to answer, and the mount would hang. So fewer
// threads than the loop may have store at once, and none where the loop
// has one thread.
class storing_turn {
public:
    explicit storing_turn(mounted_package& package)
        : storers_(package.storers), taken_(storers_.fetch_add(1) < package.storers_allowed)
    {
    }
    ~storing_turn() { storers_.fetch_sub(1); }
    storing_turn(const storing_turn&) = delete;
    storing_turn& operator=(const storing_turn&) = delete;
    bool taken() const { return taken_; }

private:
    std::atomic<unsigned>& storers_;
    bool taken_;
};

} // namespace

void store_files_ahead(mounted_package& package, const trn_node& node)
{
    package.handed_over[node.id].store(true);
    if (node.size > small_file_limit || package.session == nullptr || package.stores_refused.load())
        return;
    storing_turn turn(package);
    if (!turn.taken())
        return;
    std::unique_ptr<char[]> buffer;  // made for the first file that goes over
    trn_node folder = node_at(package.package, package.nodes.parents[node.id]);
    unsigned files = 0;
    std::uint64_t bytes = 0;
    for (std::uint32_t k = package.nodes.places[node.id] + 1;
         k < folder.child_count && files < files_per_read && bytes < bytes_per_read; ++k) {
        trn_node next = child_at(package.package, folder.id, k);
        if (next.is_folder || next.size == 0 || next.size > small_file_limit ||
            package.handed_over[next.id].exchange(true))
            continue;
        if (buffer == nullptr)
            buffer.reset(new (std::nothrow) char[piece_size]);
        // A kernel that has not met the file (a listing without
        // attributes, say) cannot take its pages; nor, likely, the next.
        if (buffer == nullptr || !store(package, next, buffer.get()))
            return;
        ++files;
        bytes += next.size;
    }
}
