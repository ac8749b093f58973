// trnmount PACKAGE MOUNTPOINT: the package's entries as the files of a
// read-only folder tree, for any program to read in place. The tree is
// libtrn's folder view, made once at the start (the names, and only those,
// are held in memory); paths are found exactly, as the kernel asks for
// them. Every read is a trn_read, which FUSE's threads may make at once.
#define FUSE_USE_VERSION 31

#include "mount_run.h"

#include "printable.h"
#include "trn.h"

#include <fuse.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const usage_text = "Usage: trnmount [-f] [-d] [-s] [-o OPTIONS] PACKAGE MOUNTPOINT\n";

const char* const help_text =
    "Mounts a TRN package read-only: its entries are the files of a folder\n"
    "tree (names split at \\ and /), read in place. fusermount3 -u MOUNTPOINT\n"
    "unmounts it.\n"
    "\n"
    "  -f          stay in the foreground\n"
    "  -d          debug output of FUSE (foreground)\n"
    "  -s          one thread\n"
    "  -o OPTIONS  mount options for FUSE (allow_other, say)\n"
    "\n"
    "Exit status: 0 mounted and unmounted, 1 a damaged package, 2 a wrong\n"
    "command line, 3 the package cannot be read or the mount failed.\n";

enum mount_status { mounted = 0, damaged = 1, usage = 2, failed = 3 };

constexpr std::uint64_t file_system_block = 4096;

struct mounted_package {
    trn_package* package = nullptr;
    struct stat package_status {};
    bool opens_optional = false;  // the kernel reads files without opening them here
};

mounted_package* state()
{
    return static_cast<mounted_package*>(fuse_get_context()->private_data);
}

trn_node node_at(uint32_t id)
{
    trn_node node;
    node.struct_size = sizeof node;
    trn_node_at(state()->package, id, &node);
    return node;
}

// The node of a path as the kernel gives it, or -ENOENT.
int find_node(const char* path, trn_node& node)
{
    uint32_t id = 0;
    if (trn_node_find(state()->package, path, 0, &id) != TRN_OK)
        return -ENOENT;
    node = node_at(id);
    return 0;
}

void fill_attributes(const trn_node& found, struct stat* status)
{
    std::memset(status, 0, sizeof *status);
    status->st_mode = found.is_folder ? S_IFDIR | 0555 : S_IFREG | 0444;
    status->st_nlink = found.is_folder ? 2 : 1;
    status->st_size = static_cast<off_t>(found.size);
    // What a file of that size takes on disk, so that du and sparse-aware
    // backups see data, not holes.
    status->st_blksize = file_system_block;
    status->st_blocks = static_cast<blkcnt_t>((found.size + file_system_block - 1) / file_system_block *
                                              (file_system_block / 512));
    status->st_uid = state()->package_status.st_uid;
    status->st_gid = state()->package_status.st_gid;
    status->st_atim = state()->package_status.st_atim;
    status->st_mtim = state()->package_status.st_mtim;
    status->st_ctim = state()->package_status.st_ctim;
}

int get_attributes(const char* path, struct stat* status, fuse_file_info*)
{
    trn_node found;
    if (int error = find_node(path, found); error != 0)
        return error;
    fill_attributes(found, status);
    return 0;
}

// A listing in pieces: entry k of the folder (".", "..", then the
// children) goes with offset k + 1, where the next piece starts. Where the
// kernel asks for attributes with the names (READDIRPLUS), they go with
// them, so that reading the files of a listed folder costs no LOOKUP each.
// (libfuse passes attributes on only for a listing given with offsets.)
int read_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info*,
                fuse_readdir_flags flags)
{
    trn_node folder;
    if (int error = find_node(path, folder); error != 0)
        return error;
    if (!folder.is_folder)
        return -ENOTDIR;
    bool plus = (flags & FUSE_READDIR_PLUS) != 0;
    std::uint64_t count = 2 + static_cast<std::uint64_t>(folder.child_count);
    for (std::uint64_t k = offset < 0 ? 0 : static_cast<std::uint64_t>(offset); k < count; ++k) {
        trn_node child = folder;
        const char* name = k == 0 ? "." : "..";
        if (k >= 2) {
            child.struct_size = sizeof child;
            trn_node_child(state()->package, folder.id, static_cast<uint32_t>(k - 2), &child);
            name = child.name;
        }
        struct stat status;
        bool with_attributes = plus && k >= 2;
        if (with_attributes)
            fill_attributes(child, &status);
        if (fill(buffer, name, with_attributes ? &status : nullptr, static_cast<off_t>(k + 1),
                 with_attributes ? FUSE_FILL_DIR_PLUS : static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    return 0;
}

int open_file(const char* path, fuse_file_info* file)
{
    trn_node node;
    if (int error = find_node(path, node); error != 0)
        return error;
    if (node.is_folder)
        return -EISDIR;
    if ((file->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    // Where the kernel can do without opens (and their releases), it is
    // told so, and a file costs a lookup and its reads alone; the mount is
    // read only, so the kernel refuses writing opens itself.
    if (state()->opens_optional)
        return -ENOSYS;
    file->fh = node.id;
    file->keep_cache = 1;  // the package does not change under the mount
    return 0;
}

int read_file(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    trn_node node;
    if (file != nullptr && file->fh != 0)
        node = node_at(static_cast<uint32_t>(file->fh));
    else if (int error = find_node(path, node); error != 0)
        return error;
    if (node.is_folder)
        return -ENOENT;
    size_t done = 0;
    trn_error_detail detail{};
    detail.struct_size = sizeof detail;
    int code = trn_read_detailed(state()->package, node.entry, static_cast<uint64_t>(offset), buffer, size, &done,
                                 &detail);
    if (code != TRN_OK) {
        std::fprintf(stderr, "trnmount: %s\n", printable(detail.text).c_str());
        return -EIO;
    }
    return static_cast<int>(done);
}

void* start_file_system(fuse_conn_info* connection, fuse_config* config)
{
    // The package never changes under the mount: the kernel may keep what
    // it read, names and attributes included, and read ahead in large
    // pieces, so that few requests reach this process.
    config->kernel_cache = 1;
    config->entry_timeout = 3600;
    config->attr_timeout = 3600;
    config->negative_timeout = 3600;
    connection->max_readahead = 1024 * 1024;
    // Names come with their attributes on every listing, not on the first
    // alone as the kernel's adaptive mode has it: a listed file is then
    // read with no LOOKUP of its own.
    if ((connection->capable & FUSE_CAP_READDIRPLUS) != 0) {
        connection->want |= FUSE_CAP_READDIRPLUS;
        connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    }
    state()->opens_optional = (connection->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
    return fuse_get_context()->private_data;
}

struct command_line {
    std::string package;
    std::string mount_point;
    std::vector<std::string> fuse_options;  // passed on to FUSE
    bool help = false;
    bool version = false;
    std::string wrong;
};

command_line parse_command_line(int argc, char* argv[])
{
    command_line line;
    for (int k = 1; k < argc; ++k) {
        std::string word = argv[k];
        if (word == "--help" || word == "-h") {
            line.help = true;
        } else if (word == "--version") {
            line.version = true;
        } else if (word == "-f" || word == "-d" || word == "-s") {
            line.fuse_options.push_back(word);
        } else if (word == "-o") {
            if (k + 1 == argc) {
                line.wrong = "-o needs mount options";
                return line;
            }
            line.fuse_options.push_back(word);
            line.fuse_options.push_back(argv[++k]);
        } else if (word.size() > 1 && word[0] == '-') {
            line.wrong = "unknown option " + printable(word);
        } else if (line.package.empty()) {
            line.package = word;
        } else if (line.mount_point.empty()) {
            line.mount_point = word;
        } else {
            line.wrong = "too many operands";
        }
    }
    if (line.wrong.empty() && !line.help && !line.version && line.mount_point.empty())
        line.wrong = line.package.empty() ? "no package given" : "no mount point given";
    return line;
}

// One note of the entries whose names make no file.
void note_left_out(const mounted_package& mounted, const std::string& package_path)
{
    uint32_t first = 0;
    if (trn_left_out_at(mounted.package, 0, &first) != TRN_OK)
        return;
    uint32_t count = 1;
    for (uint32_t ignored = 0; trn_left_out_at(mounted.package, count, &ignored) == TRN_OK;)
        ++count;
    trn_entry entry;
    trn_entry_at(mounted.package, first, &entry);
    std::fprintf(stderr, "trnmount: %s: %s left out, whose names make no file as extract writes "
                         "them (the first: entry %u, %s)\n",
                 printable(package_path).c_str(), counted(count, "entry", "entries").c_str(), first,
                 printable(std::string_view(entry.name, entry.name_size)).c_str());
}

// A value of a -o option: commas and backslashes escaped, as FUSE reads them.
std::string option_value(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (c == ',' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// FUSE would mount over a file, which then answers "Is a directory" until
// unmounted: only a folder is taken.
int check_mount_point(const std::string& mount_point)
{
    struct stat status;
    if (stat(mount_point.c_str(), &status) != 0) {
        std::fprintf(stderr, "trnmount: %s: cannot be a mount point: %s\n", printable(mount_point).c_str(),
                     std::strerror(errno));
        return errno == ENOENT ? usage : failed;
    }
    if (!S_ISDIR(status.st_mode)) {
        std::fprintf(stderr, "trnmount: %s: the mount point is not a folder\n", printable(mount_point).c_str());
        return usage;
    }
    return mounted;
}

int mount_package(const command_line& line)
{
    if (int status = check_mount_point(line.mount_point); status != mounted)
        return status;
    mounted_package opened;
    trn_error_detail detail{};
    detail.struct_size = sizeof detail;
    int code = trn_open_detailed(line.package.c_str(), &opened.package, &detail);
    if (code != TRN_OK) {
        std::fprintf(stderr, "trnmount: %s: %s%s%s\n", printable(line.package).c_str(), trn_error_text(code),
                     detail.text[0] != '\0' ? ": " : "", printable(detail.text).c_str());
        return code == TRN_ERROR_DAMAGED ? damaged : failed;
    }
    stat(line.package.c_str(), &opened.package_status);
    note_left_out(opened, line.package);

    static fuse_operations operations{};
    operations.getattr = get_attributes;
    operations.readdir = read_folder;
    operations.open = open_file;
    operations.read = read_file;
    operations.init = start_file_system;
    std::string fs_name = "fsname=trn:" + option_value(line.package) + ",subtype=trn,ro";
    // libfuse 3.14 takes its own default of idle threads for an invalid
    // count and says so on every run; the earlier default, set here, is
    // one it accepts. An -o of the user's comes later and wins.
    std::vector<std::string> words = {"trnmount", line.mount_point, "-o", fs_name, "-o", "max_idle_threads=10"};
    words.insert(words.end(), line.fuse_options.begin(), line.fuse_options.end());
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(&word[0]);
    int result = fuse_main(static_cast<int>(arguments.size()), arguments.data(), &operations, &opened);
    trn_close(opened.package);
    return result == 0 ? mounted : failed;
}

} // namespace

int run_trnmount(int argc, char* argv[])
{
    command_line line = parse_command_line(argc, argv);
    if (line.help) {
        std::fputs(usage_text, stdout);
        std::fputs("\n", stdout);
        std::fputs(help_text, stdout);
        return mounted;
    }
    if (line.version) {
        std::fputs("trnmount 1.0\n", stdout);
        return mounted;
    }
    if (!line.wrong.empty()) {
        std::fprintf(stderr, "trnmount: %s\n%s", line.wrong.c_str(), usage_text);
        return usage;
    }
    return mount_package(line);
}
