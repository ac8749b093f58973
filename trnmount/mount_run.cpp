// trnmount PACKAGE MOUNTPOINT: the package's entries as the files of a
// read-only folder tree, for any program to read in place. The tree is
// libtrn's folder view, made once at the start (the names, and only those,
// are held in memory) and indexed by parent and name, as the kernel looks
// names up. Every read is a trn_read, which FUSE's threads may make at once.
#include "mount_run.h"

#include "file_system.h"
#include "folder_mount.h"
#include "printable.h"
#include "trn.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Goes to standard output for --help, and to standard error after a wrong command line or where
// folder options come with a package.
const char* const usage_text =
    "Usage: trnmount [-f] [-d] [-s] [-o OPTIONS] PACKAGE MOUNTPOINT\n"
    "       trnmount [--kit MEMBER]... [--later-wins] [--saves DIR] [-f] [-d] [-s] [-o OPTIONS] GAMEDIR MOUNTPOINT\n";

const char* const help_text =
    "Mounts a TRN package read-only: its entries are the files of a folder\n"
    "tree (names split at \\ and /), read in place. Or mounts a game folder as\n"
    "its fix kits and patch scripts would leave it, applied in the order given,\n"
    "while the folder itself stays as it is. fusermount3 -u MOUNTPOINT\n"
    "unmounts it.\n"
    "\n"
    "  --kit MEMBER  a fix kit or patch script to apply in the view (repeat it;\n"
    "                the order given is the load order)\n"
    "  --later-wins  where a later member changes what an earlier one changed,\n"
    "                the later stands (else the mount is refused)\n"
    "  --saves DIR   writes go to DIR, which holds plain files (else read-only)\n"
    "  -f            stay in the foreground\n"
    "  -d            debug output of FUSE (foreground)\n"
    "  -s            one thread\n"
    "  -o OPTIONS    mount options for FUSE (allow_other, say)\n"
    "\n"
    "Exit status: 0 mounted and unmounted, 1 a damaged package or a member\n"
    "that does not fit (check's lines on standard output), 2 a wrong command\n"
    "line, 3 a file cannot be read or the mount failed.\n";

// These are the exit statuses, passed about as int. check_mount_point gives mounted before
// anything is mounted: its callers read 0 as leave to go on and return whatever else it gives as
// the final status.
enum mount_status { mounted = 0, damaged = 1, usage = 2, failed = 3 };

struct command_line {
    std::string package;  // or the game folder
    std::vector<std::string> members;
    bool later_wins = false;
    std::string saves;
    std::string mount_point;
    // An option with a value takes two items, "-o" and then the value, in the order typed.
    std::vector<std::string> fuse_options;  // passed on to FUSE
    bool help = false;
    bool version = false;
    // Empty while the command line is right; otherwise the reason, which run_trnmount prints
    // before the usage.
    std::string wrong;
};

// Prints nothing and opens nothing: a mistake is only noted in wrong, so that run_trnmount can
// still answer --help or --version first. After an unknown option or a surplus operand the scan
// goes on, and a later mistake replaces the earlier reason.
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
        } else if (word == "--kit" || word == "--saves") {
            // Without this test ++k would step past the last word, and argv[argc] is a null
            // pointer.
            if (k + 1 == argc) {
                line.wrong = word + (word == "--kit" ? " needs a fix kit or a patch script" : " needs a folder");
                return line;
            }
            // The next word is taken whatever it looks like, so "--kit -f" names a member "-f".
            // Members add up in load order, while a second --saves replaces the first.
            if (word == "--kit")
                line.members.push_back(argv[++k]);
            else
                line.saves = argv[++k];
        } else if (word == "--later-wins") {
            line.later_wins = true;
        } else if (word == "-o") {
            if (k + 1 == argc) {
                line.wrong = "-o needs mount options";
                return line;
            }
            line.fuse_options.push_back(word);
            line.fuse_options.push_back(argv[++k]);
        } else if (word.size() > 1 && word[0] == '-') {
            // A lone "-" does not come here, as its size is 1: it counts as an operand.
            line.wrong = "unknown option " + printable(word);
        } else if (line.package.empty()) {
            line.package = word;
        } else if (line.mount_point.empty()) {
            line.mount_point = word;
        } else {
            line.wrong = "too many operands";
        }
    }
    // A reason already found is kept, and --help and --version need no operands. With one operand,
    // package is filled and mount_point is not, so the mount point is what is reported missing.
    if (line.wrong.empty() && !line.help && !line.version && line.mount_point.empty())
        line.wrong = line.package.empty() ? "no package or game folder given" : "no mount point given";
    return line;
}

// One note of the entries whose names make no file.
void note_left_out(const mounted_package& mounted, const std::string& package_path)
{
    uint32_t first = 0;
    // Place 0 gives the first entry left out; where there is none the call does not give TRN_OK,
    // and nothing is printed.
    if (trn_left_out_at(mounted.package, 0, &first) != TRN_OK)
        return;
    // Counted by asking for one place after another until one fails. With three left out, place 0
    // has answered above, 1 and 2 answer here and 3 does not, so count ends at 3.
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
    // FUSE splits -o at commas: a package "a,b.trn" becomes "a\,b.trn", or else "b.trn" would be
    // read as an option of its own.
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
    // stat follows symbolic links, so a link to a folder is taken as a mount point.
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

// One flag for each node id, all false at first through the trailing (). The count comes from
// nodes.parents, so build_node_index must have run before; the nothrow form makes a lack of memory
// a false instead of an exception.
bool mark_nothing_handed_over(mounted_package& package)
{
    package.handed_over.reset(new (std::nothrow) std::atomic<bool>[package.nodes.parents.size()]());
    return package.handed_over != nullptr;
}

// The loop of FUSE's threads (one with -s) from mounting to unmounting,
// in the background unless -f or -d; 0 once unmounted.
int run_session(fuse_session* session, const fuse_cmdline_opts& options)
{
    // The handlers come before the mount, so that a signal such as SIGINT or SIGTERM ends the loop
    // and the unmount below still runs, instead of killing the process with the mount left behind.
    if (fuse_set_signal_handlers(session) != 0)
        return -1;
    int result = -1;
    if (fuse_session_mount(session, options.mountpoint) == 0) {
        // Going to the background waits until the mount has worked, so that a failed one still
        // reaches the caller's exit status. It must also come before the threaded loop, as a fork
        // carries over only the calling thread. FUSE changes the current directory to "/" here, so
        // relative paths mean something else from now on.
        fuse_daemonize(options.foreground);
        if (options.singlethread) {
            result = fuse_session_loop(session);
        } else {
            fuse_loop_config* loop = fuse_loop_cfg_create();
            fuse_loop_cfg_set_clone_fd(loop, options.clone_fd);
            fuse_loop_cfg_set_max_threads(loop, options.max_threads);
            // libfuse's own default stands unless -o max_idle_threads gives one.
            if (options.max_idle_threads != UINT_MAX)
                fuse_loop_cfg_set_idle_threads(loop, options.max_idle_threads);
            result = fuse_session_loop_mt(session, loop);
            fuse_loop_cfg_destroy(loop);
        }
        // Reached only where the mount worked; taking the handlers off is due either way, so it
        // stands outside the block.
        fuse_session_unmount(session);
    }
    fuse_remove_signal_handlers(session);
    return result;
}

// Threads that may hand pages over at once: fewer than the loop's, so
// that one is always free to answer a READ that a store waits for.
unsigned storers_for(const fuse_cmdline_opts& options)
{
    // With 10 threads min(4, 9) gives 4, with 3 it gives 2. With one thread, or -s, the answer is
    // 0, as the only thread must stay free for reads.
    constexpr unsigned most_storers = 4;
    if (options.singlethread || options.max_threads < 2)
        return 0;
    return std::min(most_storers, options.max_threads - 1);
}

// FUSE's own options (-f, -d, -s, -o ...) read from argv, then the session.
int serve(int argc, char* argv[], mounted_package& package)
{
    // fuse_parse_cmdline takes out the options it knows, and fuse_session_new reads those that
    // remain, so both must work on the same arguments in this order.
    fuse_args arguments = FUSE_ARGS_INIT(argc, argv);
    fuse_cmdline_opts options;
    int result = -1;
    if (fuse_parse_cmdline(&arguments, &options) == 0) {
        const fuse_lowlevel_ops& operations = file_system_operations();
        // The session keeps the address of package and hands it to the file operations, so package
        // must outlive fuse_session_destroy. Its session and storers_allowed are filled in before
        // the loop can take a request.
        if (fuse_session* session = fuse_session_new(&arguments, &operations, sizeof operations, &package)) {
            package.session = session;
            package.storers_allowed = storers_for(options);
            result = run_session(session, options);
            fuse_session_destroy(session);
        }
        // The parser allocated the mount point's text for its caller, and run_session has used it
        // by now.
        std::free(options.mountpoint);
    }
    fuse_opt_free_args(&arguments);
    return result;
}

// Opens the package, builds what the file operations need and serves until unmounted. Once the
// open has worked, each way out goes through trn_close, and the close comes after serve, since
// reads use the package until the loop ends.
int mount_package(const command_line& line)
{
    if (int status = check_mount_point(line.mount_point); status != mounted)
        return status;
    mounted_package opened;
    // Zeroed, so that text is an empty string unless libtrn writes a reason into it; the message
    // then leaves out the second ": ".
    trn_error_detail detail{};
    detail.struct_size = sizeof detail;
    int code = trn_open_detailed(line.package.c_str(), &opened.package, &detail);
    if (code != TRN_OK) {
        std::fprintf(stderr, "trnmount: %s: %s%s%s\n", printable(line.package).c_str(), trn_error_text(code),
                     detail.text[0] != '\0' ? ": " : "", printable(detail.text).c_str());
        // Only a damaged package gives 1; a file that is missing or cannot be read gives 3.
        return code == TRN_ERROR_DAMAGED ? damaged : failed;
    }
    stat(line.package.c_str(), &opened.package_status);
    note_left_out(opened, line.package);
    // The order matters: the flags are sized from the index, and || skips them where the index
    // could not be built.
    if (!build_node_index(opened.package, opened.nodes) || !mark_nothing_handed_over(opened)) {
        std::fprintf(stderr, "trnmount: %s: out of memory\n", printable(line.package).c_str());
        trn_close(opened.package);
        return failed;
    }
    // "ro" has the kernel refuse writes before they reach the file operations.
    std::string fs_name = "fsname=trn:" + option_value(line.package) + ",subtype=trn,ro";
    // words owns the text that arguments points into, so it must not grow or change once the
    // pointers are taken. The first word stands for the program's name, as in any argv.
    std::vector<std::string> words = {"trnmount", line.mount_point, "-o", fs_name};
    words.insert(words.end(), line.fuse_options.begin(), line.fuse_options.end());
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(&word[0]);
    int result = serve(static_cast<int>(arguments.size()), arguments.data(), opened);
    trn_close(opened.package);
    return result == 0 ? mounted : failed;
}

} // namespace

// Decides between a package and a game folder by what the first operand is on disk, not by the
// options. Help comes before version, and both before a wrong command line, so "--help --kit"
// still prints the help.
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
    // Options that mean something only for a game folder; the FUSE options serve both kinds of
    // mount.
    bool folder_options = !line.members.empty() || line.later_wins || !line.saves.empty();
    struct stat operand;
    // A stat that works does not set errno, so it is cleared for the ENOENT test below: an old
    // ENOENT would have an existing package with --kit reported as a missing folder.
    errno = 0;
    if (stat(line.package.c_str(), &operand) == 0 && S_ISDIR(operand.st_mode)) {
        if (int status = check_mount_point(line.mount_point); status != mounted)
            return status;
        folder_mount_request request;
        // No "ro" here, unlike for a package, as a folder mount with --saves takes writes.
        request.fs_name = "fsname=trn:" + option_value(line.package) + ",subtype=trn";
        request.game_folder = line.package;
        request.mount_point = line.mount_point;
        request.members = line.members;
        request.later_wins = line.later_wins;
        request.saves = line.saves;
        request.fuse_options = line.fuse_options;
        return mount_folder(request);
    }
    // With folder options a missing operand can only have been meant as a folder, so it ends with
    // 3. Without them it goes on to mount_package, where the open reports it.
    if (errno == ENOENT && folder_options) {
        std::fprintf(stderr, "trnmount: %s: there is no such game folder\n", printable(line.package).c_str());
        return failed;
    }
    if (folder_options) {
        std::fprintf(stderr, "trnmount: %s: --kit, --later-wins and --saves take a game folder, not a package\n%s",
                     printable(line.package).c_str(), usage_text);
        return usage;
    }
    return mount_package(line);
}
