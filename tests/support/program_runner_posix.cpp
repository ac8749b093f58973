#include "program_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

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
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(fileno(error_file), STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, STDIN_FILENO);
        if (limits.file_size_limit != 0) {
            // Writes past the limit then fail with EFBIG instead of a signal.
            signal(SIGXFSZ, SIG_IGN);
            rlimit size_limit{static_cast<rlim_t>(limits.file_size_limit),
                              static_cast<rlim_t>(limits.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &size_limit);
        }
        if (chdir(working_dir.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    char chunk[4096];
    ssize_t got;
    while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0)
        result.output.append(chunk, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int wait_status = 0;
    if (waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    std::rewind(error_file);
    while ((got = static_cast<ssize_t>(std::fread(chunk, 1, sizeof chunk, error_file))) > 0)
        result.errors.append(chunk, static_cast<std::size_t>(got));
    std::fclose(error_file);
    if (!expect_errors) {
        EXPECT_EQ(result.errors, "") << program << " wrote to standard error";
    }
    return result;
}
