/*
 * Runs programs in forked children: descriptors, signals, limits and user are set between fork and
 * exec, and the parent gathers the results. run_program does the whole round and returns only once
 * the child has been waited for, while start_program hands back a process id that one of the two
 * wait functions must reap, once. Both kinds of child end in exec_in, which puts the launcher's
 * words in front of the program. The copies made for the ordinary user live in one object shared
 * by all runs of the test process and are removed when it exits.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace {

// An unset variable counts as an empty one and gives no words. Words are split at white space
// alone, with no quoting, so no word can hold a space.
std::vector<std::string> launcher_words()
{
    std::vector<std::string> words;
    const char* launcher = std::getenv("TEST_PROGRAM_LAUNCHER");
    std::istringstream split(launcher != nullptr ? launcher : "");
    for (std::string word; split >> word;)
        words.push_back(word);
    return words;
}

// Windows programs print CR LF: check that every line end is one, then make
// them LF so that expectations hold on every platform.
void normalise_windows_line_ends(std::string& output)
{
    std::string lf_output;
    // The checks look at output, which stays unchanged while lf_output grows, so a dropped CR is
    // still seen by the LF after it. With "a\r\nb\n" the CR at 1 is skipped, the LF at 2 passes,
    // and the LF at 4 is reported but kept: the result is "a\nb\n". A CR with no LF after it is
    // kept.
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n')
            continue;
        if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r'))
            ADD_FAILURE() << "a line end without CR at byte " << i;
        lf_output += output[i];
    }
    output = lf_output;
}

// In a child process: becomes program, run through the launcher if any.
[[noreturn]] void exec_in(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& working_dir)
{
    // Comes before execv, so a relative program path is resolved from working_dir. Failures leave
    // through _exit, which skips the destructors and stdio flushing inherited from the tests; a
    // plain exit would remove the shared copies while the tests still need them.
    if (chdir(working_dir.c_str()) != 0)
        _exit(126);
    std::vector<std::string> words = launcher_words();
    words.push_back(program);
    // argv only points into words and args, so words must be complete before the first pointer is
    // taken: a later push_back could move the strings.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so the first word has to be a path. It returns only on failure,
    // which the parent then sees as exit status 127.
    execv(argv[0], argv.data());
    _exit(127);
}

// True when a user who neither owns them nor shares their group may pass
// through every folder above path, and through path itself when it is one.
bool others_may_reach(const std::filesystem::path& path)
{
    std::error_code error;
    // The walk below ends at the root folder, which a relative path would never reach through
    // parent_path.
    std::filesystem::path at = std::filesystem::absolute(path, error);
    if (error)
        return false;
    for (;;) {
        struct stat status;
        if (stat(at.c_str(), &status) != 0)
            return false;
        // On a folder the execute bit is the right to pass through it. The mode of a path that is
        // not a folder is not looked at: for /a/b/prog the bits of /a/b, /a and / decide.
        if (S_ISDIR(status.st_mode) && (status.st_mode & S_IXOTH) == 0)
            return false;
        if (at == at.root_path())
            return true;
        at = at.parent_path();
    }
}

// Copies of programs that the ordinary user could not reach where they
// were built (a checkout below a folder only its owner may enter), in a
// folder of the system's temporary folder, removed when the tests end.
class reachable_copies {
public:
    // Runs at normal exit of the test process. The error_code overload keeps a failed removal from
    // throwing out of the destructor.
    ~reachable_copies()
    {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }

    // Gives the path to run: program itself when others can reach it, else a copy made at the
    // first request and reused after that. When copying fails the calling test is marked failed
    // and the original path is returned.
    std::string of(const std::string& program)
    {
        if (others_may_reach(program))
            return program;
        auto known = copies_.find(program);
        if (known != copies_.end())
            return known->second;
        // mkdtemp writes the chosen name into pattern and makes the folder for its owner alone,
        // hence the chmod before others can enter. Once folder_ is set, this is skipped and
        // further copies share the folder.
        char pattern[] = "/tmp/trn-test-programs-XXXXXX";
        if (folder_.empty() && mkdtemp(pattern) != nullptr && chmod(pattern, 0755) == 0)
            folder_ = pattern;
        std::error_code error;
        // The number keeps programs of the same file name from different folders apart, as in
        // "0-tool" and "1-tool".
        std::filesystem::path copy = folder_ / (std::to_string(copies_.size()) + "-" +
                                                std::filesystem::path(program).filename().string());
        if (folder_.empty() || !std::filesystem::copy_file(program, copy, error) || chmod(copy.c_str(), 0755) != 0) {
            ADD_FAILURE() << "cannot copy " << program << " where the ordinary user can run it";
            return program;
        }
        // Recorded only after both the copy and its chmod succeeded, so a failed attempt is never
        // handed out later as a known copy.
        copies_[program] = copy.string();
        return copy.string();
    }

private:
    std::filesystem::path folder_;
    std::map<std::string, std::string> copies_;
};

reachable_copies reachable_programs;

} // namespace

bool tests_run_as_root()
{
    return geteuid() == 0;
}

std::string ordinary_user_cannot_enter(const std::filesystem::path& working_dir)
{
    // Without root the run keeps the tests' own user, so there is no other user whose access could
    // fail.
    if (!tests_run_as_root())
        return "";
    if (!others_may_reach(working_dir))
        return "the ordinary user cannot enter " + working_dir.string() +
               " (a folder above it is closed to others): set TMPDIR to a folder it can enter";
    // A program run through a launcher (qemu-user, say) is not copied out
    // of reach: the libraries and the sysroot it is run with lie beside it.
    if (!launcher_words().empty())
        for (const std::string& program : {trunker_program(), untrunker_program(), patch_program(), patchscript_program()})
            if (!others_may_reach(program))
                return "the ordinary user cannot reach " + program +
                       " (a folder above it is closed to others), which TEST_PROGRAM_LAUNCHER runs with the "
                       "libraries beside it: check the project out where others may enter";
    return "";
}

program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& working_dir, const run_limits& limits,
                           bool expect_errors)
{
    program_result result;
    int pipe_ends[2];
    // Standard error goes to a file, so that neither pipe can fill up and block.
    std::FILE* error_file = std::tmpfile();
    if (error_file == nullptr || pipe(pipe_ends) != 0) {
        ADD_FAILURE() << "cannot set up the run of " << program;
        return result;
    }
    // -1 marks a run without an input pipe; child and parent both test for it below. An empty
    // standard_input still gets a pipe, which simply ends at once.
    int input_ends[2] = {-1, -1};
    if (limits.standard_input != nullptr && pipe(input_ends) != 0) {
        ADD_FAILURE() << "cannot set up the input of " << program;
        return result;
    }
    // The ordinary user runs a copy where the built program is out of its reach.
    std::string run_as = limits.as_ordinary_user && tests_run_as_root() && launcher_words().empty()
                                    ? reachable_programs.of(program)
                                    : program;
    // The copy is made before the fork so that the parent remembers it for later runs and a
    // failure to copy is reported in the test process.
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(fileno(error_file), STDERR_FILENO);
        // The originals must not survive into the program: an extra open write end would keep the
        // parent's read loop from seeing the end of output.
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (input_ends[0] >= 0) {
            dup2(input_ends[0], STDIN_FILENO);
            close(input_ends[0]);
            // If the program kept this write end of its own input, it would never reach the end of
            // that input.
            close(input_ends[1]);
        } else {
            int null_input = open("/dev/null", O_RDONLY);
            dup2(null_input, STDIN_FILENO);
        }
        // Started as a shell starts it: every signal at its default.
        signal(SIGPIPE, SIG_DFL);
        // An ignored signal stays ignored across fork and exec, and the parent ignores SIGPIPE
        // from its first run with input onwards, so later children would inherit that.
        signal(SIGXFSZ, SIG_DFL);
        if (limits.file_size_limit != 0) {
            rlimit size_limit{static_cast<rlim_t>(limits.file_size_limit),
                              static_cast<rlim_t>(limits.file_size_limit)};
            // The limit also covers standard error, which is a regular file here; output through
            // the pipe does not count towards it.
            setrlimit(RLIMIT_FSIZE, &size_limit);
        }
        if (limits.address_space_limit != 0) {
            rlimit space_limit{static_cast<rlim_t>(limits.address_space_limit),
                               static_cast<rlim_t>(limits.address_space_limit)};
            setrlimit(RLIMIT_AS, &space_limit);
        }
        if (limits.output_reader_gone) {
            int gone[2];
            if (pipe(gone) != 0)
                _exit(126);
            // With the only read end closed, writes to this pipe fail. Putting it on descriptor 1
            // also drops the capture pipe there, so the parent reads end of file and output stays
            // empty.
            close(gone[0]);
            dup2(gone[1], STDOUT_FILENO);
            close(gone[1]);
        }
        if (limits.as_ordinary_user && tests_run_as_root()) {
            // setuid comes last because it gives up the right to do the other two. Clearing the
            // supplementary groups matches others_may_reach, which assumes a user who shares no
            // group.
            if (setgroups(0, nullptr) != 0 || setgid(ORDINARY_USER_ID) != 0 || setuid(ORDINARY_USER_ID) != 0)
                _exit(126);
        }
        // A program ended by the alarm did not exit normally, so its status in the result stays
        // -1.
        if (limits.time_limit_seconds != 0)
            alarm(limits.time_limit_seconds);  // kept across exec
        // Done after all other setup, since a descriptor opened later would take the lowest free
        // number and fill the gap again.
        if (limits.input_and_output_closed) {
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
        }
        exec_in(run_as, args, working_dir);
    }
    // While the parent holds a write end itself, the read loop below could never end.
    close(pipe_ends[1]);
    std::thread feeder;
    if (input_ends[0] >= 0) {
        close(input_ends[0]);
        signal(SIGPIPE, SIG_IGN);  // a program that stops reading early ends the feed
        // Feeding happens on its own thread while this one drains the output. On one thread, a
        // program blocked on a full output pipe and a parent blocked on a full input pipe would
        // wait for each other forever.
        feeder = std::thread([&] {
            const std::string& input = *limits.standard_input;
            for (std::size_t done = 0; done < input.size();) {
                ssize_t written = write(input_ends[1], input.data() + done, input.size() - done);
                if (written <= 0)
                    break;
                done += static_cast<std::size_t>(written);
            }
            // Closing the write end is what tells the program that its input is over.
            close(input_ends[1]);
        });
    }
    char chunk[4096];
    ssize_t got;
    // Output is read to its end before waitpid: a program with more output than the pipe holds
    // would otherwise block and never exit.
    while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0)
        result.output.append(chunk, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    // The thread uses locals of this function by reference, so it must have ended before they go.
    if (feeder.joinable())
        feeder.join();
    int wait_status = 0;
    if (waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    // The child wrote through the same open file description, which leaves the shared offset
    // behind its last byte.
    std::rewind(error_file);
    while ((got = static_cast<ssize_t>(std::fread(chunk, 1, sizeof chunk, error_file))) > 0)
        result.errors.append(chunk, static_cast<std::size_t>(got));
    std::fclose(error_file);
    if (testing_windows_programs() && !limits.binary_console)
        normalise_windows_line_ends(result.output);
    if (!expect_errors) {
        EXPECT_EQ(result.errors, "") << program << " wrote to standard error";
    }
    return result;
}

// Applies no limits and makes no copy for the ordinary user. A failed chdir or exec is not visible
// in the returned id; it shows up as exit status 126 or 127 when the program is waited for.
int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& working_dir, const std::filesystem::path& output_file,
                  const std::filesystem::path& errors_file)
{
    pid_t child = fork();
    if (child == 0) {
        int null_device = open("/dev/null", O_RDWR);
        // Opened before exec_in changes folder, so a relative output or errors path is taken from
        // the tests' current folder, not from working_dir.
        int output = output_file.empty() ? null_device
                                         : open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errors = errors_file.empty() ? null_device
                                         : open(errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null_device, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        signal(SIGPIPE, SIG_DFL);
        exec_in(program, args, working_dir);
    }
    return child;
}

// Gives -1 when the process cannot be waited for, for instance because it was reaped before. Any
// normal exit gives 0, whatever its status.
int wait_for_end_signal(int process_id)
{
    int wait_status = 0;
    if (waitpid(process_id, &wait_status, 0) != process_id)
        return -1;
    return WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
}

int wait_for_exit_status(int process_id, unsigned time_limit_seconds)
{
    int wait_status = 0;
    // waited adds up the sleeps in milliseconds, not the clock: a limit of 2 seconds kills after
    // 200 sleeps of 10 ms, when waited is 2000. Without a limit waitpid blocks, so the loop ends
    // in its first round.
    for (unsigned waited = 0;; waited += 10) {
        pid_t ended = waitpid(process_id, &wait_status, time_limit_seconds == 0 ? 0 : WNOHANG);
        if (ended == process_id)
            break;
        if (ended != 0)
            return -1;
        if (waited >= time_limit_seconds * 1000) {
            kill(process_id, SIGKILL);
            // Reaps the killed program, so that it does not remain as a zombie.
            waitpid(process_id, &wait_status, 0);
            return -2;
        }
        usleep(10000);
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

int open_fifo_writer(const std::filesystem::path& fifo)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Without a reader, a non-blocking open for writing fails with ENXIO instead of waiting.
        // That error alone is retried, 1000 times 10 ms apart; others, such as a missing FIFO, end
        // the attempt at once.
        int descriptor = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (descriptor >= 0) {
            // Back to blocking mode, so that later writes wait for room in the FIFO rather than
            // fail with EAGAIN. The caller has to close the descriptor.
            fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
            return descriptor;
        }
        if (errno != ENXIO)
            return -1;
        usleep(10000);
    }
    return -1;
}
