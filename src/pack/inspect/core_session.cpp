// core_session.cpp - a guarded run of the core for kozpack (see core_session.h).
//
// Memory: the first SCAN_READ_LIMIT bytes of the archive file while find_archive locates it.
#include "pack/inspect/core_session.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "archive/crc32.h"
#include "archive/reader.h"
#include "base/console.h"
#include "driver/driver.h"
#include "extract/extract.h"
#include "host/dos.h"
#include "pack/build/placement.h"
#include "pack/inspect/inspect.h"

namespace koz::pack {

bool find_archive(const std::string& file, int32_t& offset, std::string& error) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = file + ": " + strerror(errno);
        return false;
    }
    struct stat info {};
    std::vector<uint8_t> head(SCAN_READ_LIMIT);
    ssize_t got = -1;
    if (fstat(fd, &info) == 0) got = pread(fd, head.data(), head.size(), 0);
    close(fd);
    if (got < 0) {
        error = file + ": " + strerror(errno);
        return false;
    }
    const size_t file_size = static_cast<size_t>(info.st_size);
    head.resize(static_cast<size_t>(got));
    bool ran_out = false;
    if (header_passes(head.data(), file_size, 0, &ran_out)) {
        offset = 0;
        return true;
    }
    const ScanResult scan = scan_for_archive(head.data(), file_size);
    if (scan.outcome != ScanOutcome::found) {
        error =
            file + ": no archive found (neither a bare archive nor one at offsets 5000 to 8999)";
        return false;
    }
    offset = scan.offset;
    return true;
}

namespace {
void on_break() { throw CoreSession::BreakRequest{}; }
}  // namespace

CoreSession::CoreSession(const std::string& file, CoreOptions options)
    : file_(file), options_(std::move(options)) {}

CoreSession::~CoreSession() {
    if (open_) dos_close_file(archive_handle);
    // The core must not keep pointing at this session's target text, nor keep its options for
    // a caller that uses it without a session.
    options = ExtractOptions{};
    unix_meta_options = {};
    // Before SIGINT goes back to its default: they raise it.
    stop_signals_.reset();
    signal(SIGINT, SIG_DFL);
}

bool CoreSession::open(std::string& error) {
    if (!input_.open(file_, error)) return false;
    const std::string& path = input_.path();
    if (!find_archive(path, offset_, error)) {
        // Named as the user named it, not by the copy's name.
        if (error.rfind(path, 0) == 0) error = file_ + error.substr(path.size());
        return false;
    }
    if (path.size() >= static_cast<size_t>(NAME_BUFFER_SIZE)) {
        error = file_ + ": path too long";
        return false;
    }
    reset_run_state();
    options.quiet = 1;
    options.test_only = options_.test_only ? 1 : 0;
    options.overwrite = options_.overwrite ? 1 : 0;
    options.target_dir = options_.target_dir.c_str();
    unix_meta_options = options_.unix_meta;
    crc32_make_table();
    // A Ctrl-C is acted on at the core's next message or progress dot, where the partly
    // written file can still be removed.
    dos_set_break_handler(on_break);
    stop_signals_.emplace(options_.writes);
    const int16_t handle = dos_open_file(path.c_str(), ACCESS_READ);
    if (handle < 0) {
        error = file_ + ": cannot open";
        return false;
    }
    archive_handle = handle;
    open_ = true;
    // find_archive has located it already: the core's own scan is not run a second time.
    dos_move_pointer(archive_handle, offset_, SEEK_FROM_START);
    int16_t found = 0;
    if (!run([&] { found = read_header(); }, error)) return false;
    if (found == 0) {
        error = file_ + ": Bad archive header";
        return false;
    }
    comment_ = entry_header.comment;
    main_file_type_ = entry_header.file_type;
    return true;
}

void CoreSession::stopped(std::string& error, const std::string& context) {
    // Taken before the cleanup makes calls of its own.
    const int cause = host_error_number();
    abandoned();
    // A stop that the core did not record is not the core's to explain.
    if (run_state.fatal == FatalError::none) throw;
    outcome_.fatal = run_state.fatal;
    error = file_ + ": " + (context.empty() ? "" : context + ": ") + fatal_message(outcome_.fatal);
    // The system's word for a failed write: a full disk, a file size limit, a lost device.
    if (outcome_.fatal == FatalError::write_failed && cause != 0)
        error += std::string(" (") + strerror(cause) + ")";
}

// The core's exit path would close and delete a partly written file; kozpack never installed
// it, so it runs here, whatever ended the step.
void CoreSession::abandoned() { exit_cleanup(); }

void CoreSession::interrupted(std::string& error) {
    abandoned();
    outcome_.interrupted = true;
    const int signal_number = StopSignals::caught();
    error = signal_number == SIGTERM  ? "interrupted by SIGTERM"
            : signal_number == SIGHUP ? "interrupted by SIGHUP"
                                      : "interrupted";
}

int CoreSession::failure_status() const {
    if (!outcome_.interrupted) return STATUS_ERROR;
    const int signal_number = StopSignals::caught();
    return 128 + (signal_number == 0 ? SIGINT : signal_number);
}

std::string CoreSession::damaged_main_header(const std::string& what) const {
    return file_ + ": the header taken for the main header is an entry's (file type " +
           std::to_string(main_file_type_) +
           "): the main header is damaged and that entry was not " + what;
}

bool CoreSession::pass_over_entry(std::string& error) {
    if (entry_header.file_type == FILE_TYPE_DIRECTORY) return true;
    return run([] { skip_entry(""); }, error);
}

void print_heading(const std::string& file, const CoreSession& session, std::ostream& out) {
    out << "Archive: " << file;
    if (session.offset() != 0)
        out << " (self-extracting, archive at offset " << session.offset() << ")";
    out << "\n";
}

}  // namespace koz::pack
