/*
 * Holds a lock file through flock on one open descriptor, which run_lock carries from
 * take_run_lock until end_run_lock or leave_run_lock closes it. The lock belongs to that open
 * file, so closing it or the end of the process releases it. Notes are read and added at explicit
 * offsets, so neither step depends on the descriptor's file position.
 */
#include "run_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

run_lock_result take_run_lock(const std::string& path, run_lock& lock)
{
    // A run that ends removes its file while another may have opened it;
    // locking that one would lock a file no path names, so such a lock is
    // let go and the path opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // O_NOFOLLOW refuses a symbolic link at the end of the path, and 0600 keeps a newly made
        // file to its user.
        int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return run_lock_result::failed;
        int locked;
        while ((locked = flock(descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            int why = errno;
            close(descriptor);
            errno = why;
            // With LOCK_NB, EWOULDBLOCK means that another open of the file holds the lock; other
            // errors are real failures.
            return why == EWOULDBLOCK ? run_lock_result::busy : run_lock_result::failed;
        }
        struct stat opened;
        struct stat named;
        if (fstat(descriptor, &opened) != 0) {
            int why = errno;
            close(descriptor);
            errno = why;
            return run_lock_result::failed;
        }
        if (!S_ISREG(opened.st_mode)) {
            close(descriptor);
            errno = EINVAL;  // as the openers say of what is no regular file
            return run_lock_result::failed;
        }
        // Device and inode together show whether the path still names the locked file. A failed
        // lstat counts as no, and the next attempt makes the file anew if it is gone.
        if (lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            lock.path = path;
            lock.handle = descriptor;
            return run_lock_result::held;
        }
        close(descriptor);
    }
    errno = EAGAIN;
    return run_lock_result::failed;
}

bool read_run_lock(const run_lock& lock, std::string& text)
{
    text.clear();
    int descriptor = static_cast<int>(lock.handle);
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t got = pread(descriptor, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        // pread gives 0 at the end, so an empty file yields empty text and true. After a failed
        // read, text keeps the part already read.
        if (got == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

bool append_run_lock(run_lock& lock, const std::string& text)
{
    int descriptor = static_cast<int>(lock.handle);
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return false;
    // The end is measured once and done counts on from it: with 100 bytes there and 30 of 50
    // written, the next write puts 20 bytes at offset 130. This relies on nobody else adding
    // meanwhile.
    for (std::size_t done = 0; done < text.size();) {
        ssize_t put = pwrite(descriptor, text.data() + done, text.size() - done,
                             status.st_size + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return fsync(descriptor) == 0;
}

void end_run_lock(run_lock& lock)
{
    if (lock.handle < 0)
        return;
    // Unlinked while still locked: if the lock went first, another run could take this file and
    // then lose its name to the removal.
    unlink(lock.path.c_str());
    leave_run_lock(lock);
}

void leave_run_lock(run_lock& lock)
{
    if (lock.handle >= 0)
        close(static_cast<int>(lock.handle));
    lock.handle = -1;
}
