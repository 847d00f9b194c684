// koz_test_support.cpp - see koz_test_support.h.
#include "koz_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "archive/reader.h"
#include "driver/driver.h"
#include "extract/extract.h"
#include "test_process.h"

namespace koz::test {

// mkdtemp fills in the XXXXXX of pattern's own buffer. canonical then resolves any link in the
// temporary directory's path, so path_ and every `dir / name` built from it are the resolved
// absolute paths.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "koz-test-XXXXXX").string();
    // Throwing here means no TempDir exists, so its destructor never runs with an empty path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern).string();
}

// Goes through remove_tree, so read-only files and folders a test left behind are removed as well.
TempDir::~TempDir() { remove_tree(path_); }

void remove_tree(const std::string& path) {
    // Read-only files and folders must be writable again before they can go.
    std::error_code ignored;
    // A link is left alone: chmod would change what it points to, perhaps outside the tree.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
        if (entry.is_symlink(ignored)) continue;
        // The iterator visits a folder before it descends into it, so a folder without read or
        // search rights gets 0755 in time to be listed. Files get 0644.
        chmod(entry.path().c_str(), entry.is_directory(ignored) ? 0755 : 0644);
    }
    // With an error_code, a missing path or a failed removal is silently left as it is.
    std::filesystem::remove_all(path, ignored);
}

// The value is copied into saved_ at once, since the setenv below may invalidate the pointer
// getenv returned. had_ keeps "unset" apart from "set to an empty string".
ScopedTz::ScopedTz(const char* tz) {
    const char* found = getenv("TZ");
    had_ = found != nullptr;
    if (had_) saved_ = found;
    set(tz);
}

// Puts back the saved value, or removes TZ again if it was unset at construction.
ScopedTz::~ScopedTz() { set(had_ ? saved_.c_str() : nullptr); }

void ScopedTz::set(const char* tz) {
    if (tz != nullptr)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    // tzset makes localtime and mktime in this process read the new TZ. Children inherit it
    // through the environment.
    tzset();
}

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A file that cannot be opened gives a stream that inserts nothing, so the result is an empty
// string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat does not follow links, so a dangling symlink still counts as existing.
bool path_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// stat follows links, so a link to a folder counts as a folder.
bool is_directory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void write_file(const std::string& path, const std::string& content, mode_t mode) {
    {
        // The inner scope closes the stream, flushing the content before chmod. A mode such as
        // 0444 is therefore applied only after the bytes are written.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    chmod(path.c_str(), mode);
}

Bytes stub_bytes() { return to_bytes(read_file(KOZMINI_PATH)); }

// For example, a 3000-byte stub gives 5000, and a 7000-byte stub gives its own 7000.
size_t first_archive_offset() {
    size_t stub_size = stub_bytes().size();
    return stub_size > ARCHIVE_SCAN_FIRST ? stub_size : ARCHIVE_SCAN_FIRST;
}

std::string write_sfx(const TempDir& dir, const Bytes& archive, size_t offset,
                      const std::string& name) {
    if (offset == 0) offset = first_archive_offset();
    Bytes sfx = pack::make_sfx(stub_bytes(), offset, archive);
    // make_sfx returning no bytes is treated as the stub being longer than the offset.
    if (sfx.empty()) throw std::runtime_error("stub does not fit before the archive offset");
    std::string path = dir / name;
    write_file(path, std::string(sfx.begin(), sfx.end()), 0755);
    return path;
}

namespace {
// Reads until end of file or an error and retries reads cut short by a signal. On an error,
// whatever was read so far is returned.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<size_t>(got));
    }
}
}  // namespace

StartedProgram start_program(const std::string& path, const std::vector<std::string>& args,
                             const RunOptions& options) {
    // A pipe is made only for a stream with no handle given; -1 marks the missing ones. O_CLOEXEC
    // keeps the pipe ends out of other programs this process starts.
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (options.stdout_handle < 0 && pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (options.stderr_handle < 0 && pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const int child_out = options.stdout_handle >= 0 ? options.stdout_handle : out_pipe[1];
    const int child_err = options.stderr_handle >= 0 ? options.stderr_handle : err_pipe[1];
    std::vector<char*> argv;
    // argv is built before fork, so the child only calls functions and does not allocate. Its
    // pointers stay valid because path, args and options outlive the execv.
    argv.push_back(const_cast<char*>(options.argv0.empty() ? path.c_str() : options.argv0.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    StartedProgram started;
    started.pid = fork();
    if (started.pid == 0) {
        // dup2 clears close-on-exec on the copies it makes.
        if (options.close_standard_handles) {
            // This overrides stdout_handle and stderr_handle: the child gets neither one.
            close(0);
            close(1);
            close(2);
        } else {
            dup2(child_out, 1);
            dup2(child_err, 2);
        }
        // _exit skips the parent's atexit handlers and stdio buffers copied into the child. A
        // failed chdir or execv shows up as status 127.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        if (options.file_size_limit != RLIM_INFINITY) {
            // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
            // child.
            if (!options.file_size_signal) signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {options.file_size_limit, options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // An ignored disposition would survive execv, so SIGINT is put back to its default first.
        signal(SIGINT, SIG_DFL);
        for (int ignored : options.ignored_signals) signal(ignored, SIG_IGN);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its copies of the write ends, or drain would never see end of file and
    // would block for ever.
    for (int end : {out_pipe[1], err_pipe[1]})
        if (end >= 0) close(end);
    started.out = out_pipe[0];
    started.err = err_pipe[0];
    return started;
}

// When the child died of a signal, status stays at its initial value; when it exited, signal stays
// at its initial value.
void wait_program(pid_t pid, RunResult& result) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
    const StartedProgram child = start_program(path, args, options);
    RunResult result;
    // stderr stays empty for the stub, so reading stdout first cannot block on a full stderr.
    if (child.out >= 0) {
        result.out = drain(child.out);
        close(child.out);
    }
    if (child.err >= 0) {
        result.err = drain(child.err);
        close(child.err);
    }
    // The wait comes only after both pipes are drained, so a child writing more than a pipe holds
    // cannot block for ever.
    wait_program(child.pid, result);
    return result;
}

// For example, "a\nb\n" becomes "a\r\nb\r\n".
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string banner() {
    return crlf("KOZMINI 2.41a - KOZ Archive Self-Extractor.\n"
                "Copyright (c) the kozmini authors.\n\n");
}

std::string capture_stdout(const std::function<void()>& body) {
    char name[] = "/tmp/koz-stdout-XXXXXX";
    // Unlinked right away, the file lives only through its descriptor and disappears at the last
    // close.
    int file = mkstemp(name);
    unlink(name);
    int saved = dup(1);
    dup2(file, 1);
    try {
        body();
    } catch (...) {
        // Descriptor 1 is restored before the exception goes on, so the test framework prints to
        // the real stdout again.
        dup2(saved, 1);
        close(saved);
        close(file);
        throw;
    }
    dup2(saved, 1);
    close(saved);
    // The writes left the offset at the end, so it is rewound before reading the output back.
    lseek(file, 0, SEEK_SET);
    std::string text = drain(file);
    close(file);
    return text;
}

Outcome run_captured(const std::function<int()>& body) {
    Outcome outcome;
    outcome.out = capture_stdout([&] {
        try {
            // Terminated is caught inside the capture, so stdout is restored in both ways of
            // ending. Any other exception still passes through capture_stdout's restore.
            outcome.status = body();
        } catch (const Terminated& end) {
            outcome.status = end.status;
        }
    });
    return outcome;
}

namespace {
// The open handles, less the one that reads the list.
std::vector<int> open_handles() {
    std::vector<int> handles;
    DIR* listing = opendir("/proc/self/fd");
    // Without /proc, the list is empty and a HandleGuard closes nothing.
    if (listing == nullptr) return handles;
    while (dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        const int handle = atoi(entry->d_name);
        if (handle != dirfd(listing)) handles.push_back(handle);
    }
    closedir(listing);
    return handles;
}
}  // namespace

HandleGuard::HandleGuard() : open_before_(open_handles()) {}

HandleGuard::~HandleGuard() {
    // Only handle numbers absent from the earlier list are closed. A number that was closed and
    // then reused stays open.
    for (int handle : open_handles())
        if (std::find(open_before_.begin(), open_before_.end(), handle) == open_before_.end())
            close(handle);
}

std::string stderr_on_terminal(const std::string& path, const std::vector<std::string>& args,
                               const std::string& cwd) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    // The parent's pty ends are kept out of the child. dup2 in start_program gives the child its
    // own copy of the slave, with close-on-exec cleared.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    RunOptions options;
    options.cwd = cwd;
    options.stdout_handle = null;
    options.stderr_handle = slave;
    const StartedProgram child = start_program(path, args, options);
    close(null);
    // Once this process drops its slave copy, the child holds the only one. The master then
    // reports an error when the child ends, instead of waiting for ever.
    close(slave);
    std::string text;
    char buffer[4096];
    for (;;) {
        // A pseudo-terminal reports EIO instead of end of file once the child has gone.
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(master);
    RunResult ended;
    // The child is reaped so it does not linger as a zombie; how it ended is not reported.
    wait_program(child.pid, ended);
    return text;
}

}  // namespace koz::test
