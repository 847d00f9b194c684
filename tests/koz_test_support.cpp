// koz_test_support.cpp - see koz_test_support.h.
#include "koz_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "archive/reader.h"
#include "driver/driver.h"
#include "extract/extract.h"
#include "test_process.h"

namespace koz::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "koz-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
    // Read-only files and folders must be writable again before they can go.
    std::error_code ignored;
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    std::filesystem::remove_all(path_, ignored);
}

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool path_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void write_file(const std::string& path, const std::string& content, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    chmod(path.c_str(), mode);
}

Bytes stub_bytes() { return to_bytes(read_file(KOZMINI_PATH)); }

size_t first_archive_offset() {
    size_t stub_size = stub_bytes().size();
    return stub_size > ARCHIVE_SCAN_FIRST ? stub_size : ARCHIVE_SCAN_FIRST;
}

std::string write_sfx(const TempDir& dir, const Bytes& archive, size_t offset,
                      const std::string& name) {
    if (offset == 0) offset = first_archive_offset();
    Bytes sfx = pack::make_sfx(stub_bytes(), offset, archive);
    if (sfx.empty()) throw std::runtime_error("stub does not fit before the archive offset");
    std::string path = dir / name;
    write_file(path, std::string(sfx.begin(), sfx.end()), 0755);
    return path;
}

namespace {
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

RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        if (options.file_size_limit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {options.file_size_limit, options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        signal(SIGINT, SIG_DFL);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    // stderr stays empty for the stub, so reading stdout first cannot block on a full stderr.
    result.out = drain(out_pipe[0]);
    result.err = drain(err_pipe[0]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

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
    int file = mkstemp(name);
    unlink(name);
    int saved = dup(1);
    dup2(file, 1);
    try {
        body();
    } catch (...) {
        dup2(saved, 1);
        close(saved);
        close(file);
        throw;
    }
    dup2(saved, 1);
    close(saved);
    lseek(file, 0, SEEK_SET);
    std::string text = drain(file);
    close(file);
    return text;
}

Outcome run_captured(const std::function<int()>& body) {
    Outcome outcome;
    outcome.out = capture_stdout([&] {
        try {
            outcome.status = body();
        } catch (const Terminated& end) {
            outcome.status = end.status;
        }
    });
    return outcome;
}

}  // namespace koz::test
