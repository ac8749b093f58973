// Runs a built program as a user would and captures what it printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct program_result {
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error: the programs never write there
    int status = -1;     // exit status, -1 if the program did not exit normally
};

struct run_limits {
    // Largest file the program may write, 0 for no limit (RLIMIT_FSIZE). The
    // program must itself turn SIGXFSZ into a failed write (EFBIG).
    std::uint64_t file_size_limit = 0;
    // Most address space the program may take, 0 for no limit (RLIMIT_AS):
    // an allocation past it fails as one past the machine's memory would.
    std::uint64_t address_space_limit = 0;
    // Standard output is a pipe whose reader has gone: every write to it
    // fails (EPIPE, or SIGPIPE where not ignored). Nothing is captured.
    bool output_reader_gone = false;
    // Descriptors 0 and 1 are closed when the program starts.
    bool input_and_output_closed = false;
    // The program writes its console in binary mode on every platform, so
    // its LF line ends are never CR LF, also on Windows.
    bool binary_console = false;
    // Run as an ordinary user: when the tests run as root, the program runs
    // as ORDINARY_USER_ID (nobody) instead; otherwise as the tests' own user.
    bool as_ordinary_user = false;
    // Seconds after which a program that has not ended is killed (SIGALRM),
    // so a program that blocks cannot hang the test; 0 for no limit.
    unsigned time_limit_seconds = 0;
    // Bytes given on standard input through a pipe, when set; otherwise
    // standard input is the null device.
    const std::string* standard_input = nullptr;
};

// The user and group an ordinary-user run gets when the tests run as root.
constexpr unsigned ORDINARY_USER_ID = 65534;
bool tests_run_as_root();
// Why an ordinary-user run cannot work in working_dir (a folder above it is
// closed to others), or "" when it can. The program itself is copied where
// the ordinary user can run it, when it has to be.
std::string ordinary_user_cannot_enter(const std::filesystem::path& working_dir);

// The programs under test: the ones built beside the tests, unless the
// environment names others (TRUNKER_PROGRAM, UNTRUNKER_PROGRAM, PATCH_PROGRAM,
// PATCHSCRIPT_PROGRAM), such as Windows
// builds run through TEST_PROGRAM_LAUNCHER (wine, say).
std::string trunker_program();
std::string untrunker_program();
std::string patch_program();
std::string patchscript_program();
std::string trn_api_check_program();  // TRN_API_CHECK_PROGRAM overrides it
std::string trn_writer_check_program();  // TRN_WRITER_CHECK_PROGRAM overrides it
std::string trnmount_program();

// True when TEST_WINDOWS_CONSOLE says the programs print CR LF line ends.
bool testing_windows_programs();

// Runs program with args in working_dir, with standard input from the null
// device, through TEST_PROGRAM_LAUNCHER (words separated by spaces) when it
// is set. With Windows programs every line end must be CR LF, and output holds
// LF line ends as on other platforms. Anything on standard error (a sanitizer's report, say) fails the
// calling test; expect_errors leaves that to the caller.
program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& working_dir, const run_limits& limits = {},
                           bool expect_errors = false);

// Runs untrunker or patchscript: a binary console, and standard error left
// to the caller, since these programs report their errors there.
program_result run_companion(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& working_dir, run_limits limits = {});

// Starts program with args in working_dir and does not wait: standard input
// is the null device, standard output goes to output_file and standard
// error to errors_file (the null device when empty). Returns the process
// id, or -1.
int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& working_dir, const std::filesystem::path& output_file = {},
                  const std::filesystem::path& errors_file = {});

// Waits for a started program: the signal that ended it, or 0 if it exited.
int wait_for_end_signal(int process_id);

// Waits for a started program: its exit status, or -1 when a signal ended
// it. With a time limit, a program still running then is killed: -2.
int wait_for_exit_status(int process_id, unsigned time_limit_seconds = 0);

// Opens a FIFO for writing once a started program has opened it for
// reading; -1 when none has within ten seconds, so a program that never
// started cannot hang the test.
int open_fifo_writer(const std::filesystem::path& fifo);
