// A package mounted with trnmount for the length of a test: mounted in the
// foreground, unmounted with fusermount3 -u when it goes out of scope.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

bool mounted_at(const std::filesystem::path& mount_point);

class package_mount {
public:
    // Mounts package (a path inside working_dir) at mount_point, which is
    // made. skip_reason says why FUSE cannot mount here, and then nothing is
    // mounted; failure says why trnmount did not mount where it could.
    // options go to trnmount before the package (-s, say).
    package_mount(const std::filesystem::path& working_dir, const std::string& package,
                  const std::filesystem::path& mount_point, const std::vector<std::string>& options = {});
    ~package_mount();
    package_mount(const package_mount&) = delete;
    package_mount& operator=(const package_mount&) = delete;

    // Unmounts and gives trnmount's exit status.
    int unmount();
    // Kills trnmount (SIGKILL), then unmounts what it leaves, as a player
    // would after a crash; false where the mount point is still mounted.
    bool kill_and_unmount();
    // Cuts the mount's FUSE connection (as root, through the FUSE control
    // file system), so that a test whose trnmount hangs in the kernel,
    // where no signal reaches it, can still unmount and end.
    void abort_connection();
    // What trnmount wrote on standard error so far.
    std::string errors() const;

    std::string skip_reason;
    std::string failure;

private:
    std::filesystem::path mount_point_;
    std::filesystem::path errors_file_;
    int process_ = -1;
    unsigned connection_ = 0;  // the mount's FUSE connection: its device's minor number
};
