/*
 * Runs trnmount as a child process and ties its mount to an object's lifetime. The constructor
 * looks for what FUSE needs, starts the process and polls until the mount appears; otherwise it
 * fills skip_reason or failure. process_ is the shared state: at -1 nothing is left to unmount, so
 * unmount and kill_and_unmount reset it and the destructor does not repeat their work.
 */
#include "package_mount.h"

#include "program_runner.h"
#include "scratch_dir.h"

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

bool mounted_at(const std::filesystem::path& mount_point)
{
    // A mounted file system has a device number of its own, so the folder and its parent differ
    // only while something is mounted there.
    struct stat inside, outside;
    return stat(mount_point.c_str(), &inside) == 0 && stat(mount_point.parent_path().c_str(), &outside) == 0 &&
           inside.st_dev != outside.st_dev;
}

package_mount::package_mount(const std::filesystem::path& working_dir, const std::string& package,
                             const std::filesystem::path& mount_point, const std::vector<std::string>& options)
    : mount_point_(mount_point), errors_file_(working_dir / "trnmount-errors.txt")
{
    int fuse = open("/dev/fuse", O_RDWR);
    if (fuse < 0) {
        skip_reason = "no usable /dev/fuse here: FUSE cannot mount";
        return;
    }
    close(fuse);
    if (std::system("fusermount3 -V > /dev/null 2>&1") != 0) {
        skip_reason = "no fusermount3 (Debian: fuse3)";
        return;
    }
    std::filesystem::create_directories(mount_point);
    std::vector<std::string> arguments = {"-f"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(package);
    arguments.push_back(mount_point.string());
    process_ = start_program(trnmount_program(), arguments, working_dir, {}, errors_file_);
    // Waits up to 500 times 20 ms, about 10 seconds.
    for (int wait = 0; wait < 500 && !mounted_at(mount_point); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    struct stat mounted;
    if (mounted_at(mount_point) && stat(mount_point.c_str(), &mounted) == 0) {
        connection_ = minor(mounted.st_dev);
        return;
    }
    int status = wait_for_exit_status(process_, 5);
    process_ = -1;
    std::string said = errors();
    if (said.find("Operation not permitted") != std::string::npos || said.find("Permission denied") != std::string::npos)
        skip_reason = "FUSE may not mount here: " + said;
    else
        failure = "trnmount did not mount (status " + std::to_string(status) + "): " + said;
}

package_mount::~package_mount()
{
    if (process_ >= 0)
        unmount();
}

int package_mount::unmount()
{
    if (process_ < 0)
        return -1;
    // Unmounting comes first because it is what makes trnmount end; only then is there an exit
    // status to wait for.
    std::system(("fusermount3 -u '" + mount_point_.string() + "' 2> /dev/null").c_str());
    int status = wait_for_exit_status(process_, 10);
    process_ = -1;
    return status;
}

bool package_mount::kill_and_unmount()
{
    if (process_ < 0)
        return false;
    // SIGKILL leaves trnmount no chance to unmount, so fusermount3 has to follow.
    kill(process_, SIGKILL);
    wait_for_exit_status(process_, 10);
    process_ = -1;
    std::system(("fusermount3 -u '" + mount_point_.string() + "' 2> /dev/null").c_str());
    return !mounted_at(mount_point_);
}

void package_mount::abort_connection()
{
    std::string control = "/sys/fs/fuse/connections";
    // Mounts the control file system only where it is missing; connection_ names the folder that
    // holds this mount's abort file.
    std::string abort = "mountpoint -q " + control + " || mount -t fusectl none " + control + "; echo 1 > " +
                        control + "/" + std::to_string(connection_) + "/abort";
    std::system(("(" + abort + ") > /dev/null 2>&1").c_str());
}

std::string package_mount::errors() const
{
    return std::filesystem::exists(errors_file_) ? read_file(errors_file_) : "";
}
