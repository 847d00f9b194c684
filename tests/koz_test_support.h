// koz_test_support.h - shared helpers for the tests: temporary folders, files, running the
// real stub as a child process and capturing the core's console output in-process. Between
// in-process runs the core's state is reset with reset_run_state (driver/driver.h).
//
// End-to-end tests build an archive with pack::ArchiveWriter, append it to the stub with
// write_sfx and run the result with run_program; every run's stdout is kept byte for byte.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "pack/build/archive_writer.h"

namespace koz::test {

using pack::Bytes;

// A fresh folder under the system's temporary directory, removed with all its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Removes a file or a folder with all its contents, read-only ones included; a missing one is
// no error.
void remove_tree(const std::string& path);

Bytes to_bytes(const std::string& text);
std::string read_file(const std::string& path);     // empty when missing
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
void write_file(const std::string& path, const std::string& content, mode_t mode = 0644);

// The freshly built stub, read from KOZMINI_PATH.
Bytes stub_bytes();
// The first offset at which the scan may find an archive behind this stub: 5000, or the
// stub's size when it is larger.
size_t first_archive_offset();
// Writes stub + zeros up to `offset` + archive as an executable file `name` in `dir`; returns
// its absolute path (what the stub prints as its own path). Offset 0: first_archive_offset().
std::string write_sfx(const TempDir& dir, const Bytes& archive, size_t offset = 0,
                      const std::string& name = "sfx");

struct RunOptions {
    std::string cwd;                          // empty: the caller's
    rlim_t file_size_limit = RLIM_INFINITY;   // RLIMIT_FSIZE, with SIGXFSZ ignored
    int stdout_handle = -1;                   // >= 0: the child's stdout, else a pipe
    int stderr_handle = -1;                   // >= 0: the child's stderr, else a pipe
    std::string argv0;                        // empty: the path
    bool close_standard_handles = false;      // the child starts with handles 0 to 2 closed
    bool file_size_signal = false;            // with a limit, SIGXFSZ stays at its default
    std::vector<int> ignored_signals;         // the child starts with these ignored (nohup)
};

// A child started by start_program: the read ends of the pipes on its stdout and stderr
// (-1 where RunOptions gave a handle instead).
struct StartedProgram {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// Starts `path` with `args` (argv[0] is the path) and SIGINT at its default. The handles
// given in `options` stay open in the caller; descriptors the child should not inherit must be
// close-on-exec.
StartedProgram start_program(const std::string& path, const std::vector<std::string>& args,
                             const RunOptions& options = {});

struct RunResult {
    int status = -1;        // exit status, or -1 when the child died of a signal
    int signal = 0;         // the signal that ended it, if any
    std::string out;        // everything written to stdout
    std::string err;        // everything written to stderr (the stub writes none)
};

// Waits for the child and fills in how it ended.
void wait_program(pid_t pid, RunResult& result);

// start_program, then everything it writes on stdout and stderr, then wait_program.
RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Runs `path` in `cwd` with its stderr on a pseudo-terminal (stdout to /dev/null) and returns
// what it drew there: the progress lines show only on a terminal.
std::string stderr_on_terminal(const std::string& path, const std::vector<std::string>& args,
                               const std::string& cwd);

// Console text as the stub writes it: every "\n" of `text` becomes "\r\n".
std::string crlf(const std::string& text);
// The two banner lines and the blank line after them, as written.
std::string banner();

// Sets TZ for this process and the children it starts (null: unset), and puts the one it
// found back when it goes.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz);
    ~ScopedTz();
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;
    void set(const char* tz);

private:
    bool had_ = false;
    std::string saved_;
};

// Runs `body` with file descriptor 1 sent to a temporary file and returns what was written.
std::string capture_stdout(const std::function<void()>& body);

// Runs `body` in-process with its console output captured. The status is body's result or,
// when the run ended through the exit path, the status that dos_terminate was given.
struct Outcome {
    int status = -1;
    std::string out;
};
Outcome run_captured(const std::function<int()>& body);

// Closes, when it goes, every handle opened since it was made. A fatal error leaves the
// archive open (the end of the process would close it); a program that runs the core many
// times in-process would otherwise run out of handles.
class HandleGuard {
public:
    HandleGuard();
    ~HandleGuard();
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

private:
    std::vector<int> open_before_;
};

}  // namespace koz::test
