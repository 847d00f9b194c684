// create.cpp - the create command: entries in, archive or self-extracting file out.
//
// Memory: each file below STREAM_FROM_BYTES is read whole and compressed in memory; a larger
// one is packed through a mapping with its stream in a temporary file (streamed_entry.h), in a
// few MB whatever its size. The workers take a new file only while the files taken but not yet
// written hold less than AHEAD_BYTES (one file is always allowed, whatever its size), so a
// large file keeps no worker waiting and memory stays bounded; plus one SCAN_READ_LIMIT copy of the archive's head, and the two temporary-path
// slots (2 x 4096 bytes) that a signal handler reads. The output is written to a temporary
// file beside the target and renamed over it only when everything, the placement check
// included, has succeeded. Relies on callers to run one create at a time per process.
#include "pack/build/create.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "pack/build/archive_writer.h"
#include "pack/build/dos_names.h"
#include "pack/build/file_tree.h"
#include "pack/build/placement.h"
#include "pack/build/streamed_entry.h"

namespace koz::pack {

namespace {

// How far the compressing threads may run ahead of the writer, in bytes of file contents.
constexpr uint64_t AHEAD_BYTES = 64u << 20;
// Temporary outputs that a signal must not leave behind: the first copy and, when the archive
// has to move, the second. Written before the slot is marked in use, read by the handler.
constexpr int TEMPORARY_SLOTS = 2;
constexpr size_t TEMPORARY_PATH_SIZE = 4096;
char temporary_paths[TEMPORARY_SLOTS][TEMPORARY_PATH_SIZE];
volatile sig_atomic_t temporary_in_use[TEMPORARY_SLOTS];
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temporaries_and_end(int signal_number) {
    for (int slot = 0; slot < TEMPORARY_SLOTS; ++slot)
        if (temporary_in_use[slot]) unlink(temporary_paths[slot]);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// While it lives, Ctrl-C and termination remove the registered temporary files first.
class SignalCleanup {
public:
    SignalCleanup() {
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_end;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i) {
            sigaction(CLEANUP_SIGNALS[i], nullptr, &previous_[i]);
            // A signal the caller ignores (nohup) stays ignored.
            if (previous_[i].sa_handler != SIG_IGN)
                sigaction(CLEANUP_SIGNALS[i], &action, nullptr);
        }
        // Past the file size limit a write then fails with EFBIG and is reported like any
        // failed write, with the temporary file removed, instead of the signal ending the run.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previous_size_);
    }
    ~SignalCleanup() {
        sigaction(SIGXFSZ, &previous_size_, nullptr);
        for (size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i)
            sigaction(CLEANUP_SIGNALS[i], &previous_[i], nullptr);
        for (int slot = 0; slot < TEMPORARY_SLOTS; ++slot) temporary_in_use[slot] = 0;
    }
    static void track(int slot, const std::string& path) {
        if (path.size() >= TEMPORARY_PATH_SIZE) return;
        memcpy(temporary_paths[slot], path.c_str(), path.size() + 1);
        temporary_in_use[slot] = 1;
    }
    static void forget(int slot) { temporary_in_use[slot] = 0; }

private:
    struct sigaction previous_[std::size(CLEANUP_SIGNALS)];
    struct sigaction previous_size_;
};

// Below this much data a progress line would only flicker.
constexpr uint64_t PROGRESS_MIN_BYTES = 16u << 20;

struct PackedEntry {
    Bytes data;             // what follows the header: stored bytes or the stream ...
    StreamedData streamed;  // ... or, for a large file, where they are kept instead
    uint8_t method = METHOD_STORED;
    uint32_t crc = 0;
    uint32_t original_size = 0;
    std::string error;  // set when the file could not be read
    bool ready = false;
};

std::string describe_errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + strerror(errno);
}

// With `seen`, a file the walk found: it must still be the one seen then (open_seen_file).
bool read_whole_file(const std::string& path, Bytes& content, std::string& error,
                     const SourceEntry* seen = nullptr) {
    const int fd = seen != nullptr ? open_seen_file(*seen, error)
                                   : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (seen == nullptr) error = describe_errno("cannot read", path);
        return false;
    }
    struct stat info {};
    fstat(fd, &info);
    if (info.st_size > 0)
        content.reserve(static_cast<size_t>(std::min<off_t>(info.st_size, MAX_FILE_SIZE)));
    uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = describe_errno("cannot read", path);
            close(fd);
            return false;
        }
        if (got == 0) break;
        content.insert(content.end(), buffer, buffer + got);
        // A file that grew while being read must still fit the signed 32-bit sizes.
        if (content.size() > MAX_FILE_SIZE) {
            error = "file too large (more than 2147483647 bytes): " + path;
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

}  // namespace

bool read_source_file(const SourceEntry& source, Bytes& content, std::string& error) {
    return read_whole_file(source.path, content, error, &source);
}

namespace {

void pack_entry(const SourceEntry& source, int level, const std::string& spill_dir,
                PackedEntry& packed) {
    if (source.is_directory) return;
    if (source.size >= STREAM_FROM_BYTES) {
        StreamedEntry large;
        if (!pack_streamed(source.path, level, spill_dir, large, packed.error, &source)) return;
        packed.streamed = std::move(large.data);
        packed.method = large.compressed ? METHOD_COMPRESSED : METHOD_STORED;
        packed.crc = large.crc;
        packed.original_size = large.original_size;
        return;
    }
    Bytes content;
    if (source.is_link)
        content.assign(source.link_target.begin(), source.link_target.end());
    else if (!read_source_file(source, content, packed.error))
        return;
    packed.crc = crc32(content);
    packed.original_size = static_cast<uint32_t>(content.size());
    if (level > STORE_LEVEL && !content.empty()) {
        Bytes stream = compress(content.data(), content.size(), level);
        // Stored data costs the extractor nothing to decode, so a tie goes to storing.
        if (stream.size() < content.size()) {
            packed.data = std::move(stream);
            packed.method = METHOD_COMPRESSED;
            return;
        }
    }
    packed.data = std::move(content);
}

// Writes the archive's bytes to a file and keeps a copy of its head for the placement check.
class ArchiveSink {
public:
    explicit ArchiveSink(int fd) : fd_(fd) {}
    bool put(const Bytes& bytes) { return put(bytes.data(), bytes.size()); }
    bool put(const uint8_t* data, size_t size) {
        if (head_.size() < SCAN_READ_LIMIT) {
            const size_t keep = std::min(size, SCAN_READ_LIMIT - head_.size());
            head_.insert(head_.end(), data, data + keep);
        }
        written_ += size;
        return write_all(fd_, data, size);
    }
    const Bytes& head() const { return head_; }
    uint64_t written() const { return written_; }

private:
    int fd_;
    Bytes head_;
    uint64_t written_ = 0;
};

class Progress {
public:
    Progress(bool enabled, uint64_t total)
        : enabled_(enabled && total >= PROGRESS_MIN_BYTES),
          total_(total),
          start_(std::chrono::steady_clock::now()),
          last_(start_) {}
    void advance(uint64_t bytes) {
        done_ += bytes;
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(200) && done_ < total_) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? done_ / seconds / 1e6 : 0.0;
        fprintf(stderr, "\rkozpack: %.1f of %.1f MB, %.1f MB/s   ", done_ / 1e6, total_ / 1e6,
                rate);
        fflush(stderr);
        shown_ = true;
    }
    ~Progress() {
        if (shown_) fprintf(stderr, "\r%60s\r", "");
    }

private:
    bool enabled_;
    uint64_t total_;
    uint64_t done_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

Header header_for(const SourceEntry& source, const PackedEntry& packed, bool dos_only) {
    Header header;
    header.name = source.name;
    header.timestamp = source.timestamp;
    header.attributes = source.attributes;
    if (!dos_only)
        header.extended.push_back(unix_meta_header(source.mode, source.mtime_seconds,
                                                   source.mtime_nanoseconds, source.owner,
                                                   source.group));
    if (source.is_directory) {
        header.file_type = FILE_TYPE_DIRECTORY;
        return header;
    }
    header.method = packed.method;
    header.compressed_size = static_cast<uint32_t>(
        packed.streamed.empty() ? packed.data.size() : packed.streamed.size());
    header.original_size = packed.original_size;
    header.data_crc = packed.crc;
    return header;
}

bool read_stub(const CreateOptions& options, Bytes& stub, std::string& error) {
    stub = options.stub_data;
    if (stub.empty() && !read_whole_file(options.stub_path, stub, error)) {
        error = "stub: " + error;
        return false;
    }
    if (stub.size() >= static_cast<size_t>(ARCHIVE_SCAN_END)) {
        error = "stub " + options.stub_path + " is " + std::to_string(stub.size()) +
                " bytes; the archive must start by offset 8999";
        return false;
    }
    return true;
}

// Hands the entries to the compressing threads and their results, in entry order, to the
// writer. A worker may take the next entry only while the entries taken and not yet written
// hold at most AHEAD_BYTES, or when the writer waits for exactly that entry.
class PackQueue {
public:
    explicit PackQueue(const std::vector<SourceEntry>& entries)
        : entries_(entries), slots_(entries.size()) {}

    // Worker side: false when there is nothing more to take.
    bool take(size_t& index) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] {
            return stop_ || next_ >= entries_.size() || next_ == written_ ||
                   pending_ + entries_[next_].size <= AHEAD_BYTES;
        });
        if (stop_ || next_ >= entries_.size()) return false;
        index = next_++;
        pending_ += entries_[index].size;
        return true;
    }
    void put(size_t index, PackedEntry&& packed) {
        packed.ready = true;
        {
            std::lock_guard<std::mutex> guard(lock_);
            slots_[index] = std::move(packed);
        }
        changed_.notify_all();
    }

    // Writer side, in entry order.
    PackedEntry wait_for(size_t index) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return slots_[index].ready; });
        return std::move(slots_[index]);
    }
    // After a failure no worker takes another entry.
    void written(size_t index, bool ok) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            written_ = index + 1;
            pending_ -= entries_[index].size;
            if (!ok) stop_ = true;
        }
        changed_.notify_all();
    }

private:
    const std::vector<SourceEntry>& entries_;
    std::vector<PackedEntry> slots_;
    std::mutex lock_;
    std::condition_variable changed_;
    size_t next_ = 0;       // next entry a worker takes
    size_t written_ = 0;    // entries the writer has finished
    uint64_t pending_ = 0;  // bytes of the entries taken but not yet written
    bool stop_ = false;
};

bool write_packed(const SourceEntry& source, const PackedEntry& packed, ArchiveSink& sink,
                  const CreateOptions& options, std::string& error) {
    if (!packed.error.empty()) {
        error = packed.error;
        return false;
    }
    ArchiveWriter writer;
    writer.add_header(header_for(source, packed, options.dos_only));
    const bool written =
        sink.put(writer.bytes()) &&
        (packed.streamed.empty() ? sink.put(packed.data)
                                 : packed.streamed.copy([&](const uint8_t* bytes, size_t size) {
                                       return sink.put(bytes, size);
                                   }));
    if (!written) {
        error = describe_errno("cannot write", options.output);
        return false;
    }
    return true;
}

// Compresses the entries on worker threads and writes them, in order, behind the main header.
bool write_entries(const std::vector<SourceEntry>& entries, const CreateOptions& options,
                   ArchiveSink& sink, uint64_t total_bytes, std::string& error) {
    PackQueue queue(entries);
    // A large file's stream waits beside the output, on the disk that will hold it anyway.
    const std::string spill_dir = options.output.substr(0, options.output.rfind('/') + 1);
    auto worker = [&] {
        for (size_t index; queue.take(index);) {
            PackedEntry packed;
            pack_entry(entries[index], options.level, spill_dir, packed);
            queue.put(index, std::move(packed));
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < std::max(1, options.threads); ++i) workers.emplace_back(worker);

    Progress progress(options.progress, total_bytes);
    bool ok = true;
    for (size_t index = 0; index < entries.size() && ok; ++index) {
        const PackedEntry packed = queue.wait_for(index);
        ok = write_packed(entries[index], packed, sink, options, error);
        if (ok) progress.advance(packed.original_size);
        queue.written(index, ok);
    }
    for (std::thread& thread : workers) thread.join();
    return ok;
}

// Rewrites `from` (archive at `old_offset`) into `to` with the archive at `new_offset`.
bool move_archive(int from, int to, const Bytes& stub, int32_t old_offset, int32_t new_offset,
                  uint64_t archive_size) {
    Bytes prefix = stub;
    prefix.resize(static_cast<size_t>(new_offset), 0);
    if (!write_all(to, prefix.data(), prefix.size())) return false;
    Bytes buffer(1 << 20);
    uint64_t done = 0;
    while (done < archive_size) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(buffer.size(), archive_size - done));
        const ssize_t got = pread(from, buffer.data(), want, static_cast<off_t>(old_offset + done));
        if (got <= 0) return false;
        if (!write_all(to, buffer.data(), static_cast<size_t>(got))) return false;
        done += static_cast<uint64_t>(got);
    }
    return true;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// In the output's folder, so that the final rename stays on one file system; short, so that
// an output name of the longest length still leaves room for it.
std::string temporary_template(const std::string& output) {
    const size_t slash = output.rfind('/');
    return (slash == std::string::npos ? std::string() : output.substr(0, slash + 1)) +
           ".kozpack-XXXXXX";
}

mode_t creation_mode(bool executable) {
    const mode_t mask = umask(0);
    umask(mask);
    return (executable ? 0777 : 0666) & ~mask;
}

// A file beside the output that becomes the output only through keep(); until then, leaving
// scope or a signal removes it.
class TemporaryOutput {
public:
    TemporaryOutput() = default;
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    ~TemporaryOutput() { discard(); }

    // `slot` is the signal-cleanup slot that covers the file while it exists.
    bool create(const std::string& output, int slot, std::string& error) {
        path_ = temporary_template(output);
        fd_ = mkstemp(path_.data());
        if (fd_ < 0) {
            path_.clear();
            error = describe_errno("cannot create", output);
            return false;
        }
        slot_ = slot;
        SignalCleanup::track(slot_, path_);
        return true;
    }
    int fd() const { return fd_; }

    void discard() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        if (path_.empty()) return;
        unlink(path_.c_str());
        path_.clear();
        SignalCleanup::forget(slot_);
    }

    // Drops this file and goes on with `other`'s.
    void take(TemporaryOutput& other) {
        discard();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        slot_ = other.slot_;
        other.path_.clear();
        other.fd_ = -1;
    }

    // Gives the file its final mode and renames it over `output`.
    bool keep(const std::string& output, bool executable, std::string& error) {
        const bool written = fchmod(fd_, creation_mode(executable)) == 0;
        const bool closed = close(fd_) == 0;
        fd_ = -1;
        if (!written || !closed) {
            error = describe_errno("cannot write", output);
            return false;
        }
        if (rename(path_.c_str(), output.c_str()) != 0) {
            error = describe_errno("cannot create", output);
            return false;
        }
        path_.clear();
        SignalCleanup::forget(slot_);
        return true;
    }

private:
    std::string path_;
    int fd_ = -1;
    int slot_ = 0;
};

// What no later step could repair, refused before any file is read.
bool check_options(const CreateOptions& options, std::string& error) {
    if (options.comment.size() > MAX_COMMENT_LENGTH) {
        error = "comment too long (" + std::to_string(options.comment.size()) +
                " characters, at most 2047)";
        return false;
    }
    if (options.comment.find('\0') != std::string::npos) {
        error = "comment contains a zero byte";
        return false;
    }
    if (options.level < STORE_LEVEL || options.level > MAX_LEVEL) {
        error = "level must be 0 to 9";
        return false;
    }
    return true;
}

// A file named to be packed must not be the one the archive replaces: it would be lost.
bool output_is_not_an_input(const std::string& output, const std::vector<std::string>& paths,
                            std::string& error) {
    struct stat existing {};
    if (stat(output.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
    for (const std::string& path : paths) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && info.st_dev == existing.st_dev &&
            info.st_ino == existing.st_ino) {
            error = "the output " + output + " is the input " + path + "; refusing to replace it";
            return false;
        }
    }
    return true;
}

// An earlier output inside a packed folder would otherwise be packed into its successor.
void leave_out_output(const std::string& output, std::vector<SourceEntry>& entries,
                      std::vector<std::string>& warnings) {
    struct stat existing {};
    if (stat(output.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return;
    std::vector<SourceEntry> kept;
    for (SourceEntry& entry : entries) {
        if (!entry.is_directory && entry.device == static_cast<uint64_t>(existing.st_dev) &&
            entry.inode == static_cast<uint64_t>(existing.st_ino)) {
            warnings.push_back("skipping the output file " + entry.path);
            continue;
        }
        kept.push_back(std::move(entry));
    }
    entries = std::move(kept);
}

// One line for all the dates the DOS date word cannot hold, naming the first of them.
void warn_of_clamped_dates(const std::vector<SourceEntry>& entries, bool dos_only,
                           std::vector<std::string>& warnings) {
    size_t count = 0;
    const SourceEntry* first = nullptr;
    for (const SourceEntry& entry : entries) {
        if (!entry.date_clamped) continue;
        if (count++ == 0) first = &entry;
    }
    if (count == 0) return;
    warnings.push_back(
        std::to_string(count) + (count == 1 ? " date lies" : " dates lie") +
        " outside 1980-01-01..2107-12-31 and got the nearest DOS date (first: " + first->path +
        ")" + (dos_only ? "" : "; the exact times are kept in the Unix header"));
}

// Named after the output file and dated by its newest entry.
Header make_main_header(const CreateOptions& options, const std::vector<SourceEntry>& entries) {
    Header main_header;
    main_header.name = base_name(options.output);
    main_header.comment = options.comment;
    for (const SourceEntry& entry : entries)
        main_header.timestamp = std::max(main_header.timestamp, entry.timestamp);
    return main_header;
}

// Every header is checked against the extractor's limit before any file is compressed; the
// summary's counts and the bytes to read come out on the way.
bool check_headers(const Header& main_header, const std::vector<SourceEntry>& entries,
                   CreateSummary& summary, uint64_t& total_bytes, std::string& error) {
    if (!header_fits(main_header, error)) return false;
    total_bytes = 0;
    for (const SourceEntry& entry : entries) {
        if (!header_fits(header_for(entry, PackedEntry{}, true), error)) return false;
        total_bytes += entry.size;
        if (entry.is_directory)
            ++summary.folders;
        else
            ++summary.files;
    }
    return true;
}

// The stub padded to `offset`, then the main header, the entries and the end marker.
bool write_archive(int fd, const Bytes& stub, int32_t offset, const Header& main_header,
                   const std::vector<SourceEntry>& entries, const CreateOptions& options,
                   uint64_t total_bytes, ArchiveSink& sink, std::string& error) {
    if (!options.archive_only) {
        Bytes prefix = stub;
        prefix.resize(static_cast<size_t>(offset), 0);
        if (!write_all(fd, prefix.data(), prefix.size())) {
            error = describe_errno("cannot write", options.output);
            return false;
        }
    }
    ArchiveWriter head;
    head.add_main_header(main_header.comment, main_header.name, main_header.timestamp);
    if (!sink.put(head.bytes())) {
        error = describe_errno("cannot write", options.output);
        return false;
    }
    if (!write_entries(entries, options, sink, total_bytes, error)) return false;
    ArchiveWriter end;
    end.add_end_marker();
    if (!sink.put(end.bytes())) {
        error = describe_errno("cannot write", options.output);
        return false;
    }
    return true;
}

// The stub takes the first offset that passes its header tests; the stub's own tail could pass
// them, so the archive goes to the first offset the scan really finds, into a second temporary
// file when that is not where it was written.
bool place_archive(TemporaryOutput& file, const Bytes& stub, const ArchiveSink& sink,
                   const CreateOptions& options, int32_t& offset, std::string& error) {
    const int32_t chosen = choose_archive_offset(stub, sink.head().data(), sink.written());
    if (chosen < 0) {
        error = "no offset from 5000 to 8999 lets the stub find the archive behind stub " +
                options.stub_path;
        return false;
    }
    if (chosen == offset) return true;
    TemporaryOutput moved;
    if (!moved.create(options.output, 1, error)) return false;
    if (!move_archive(file.fd(), moved.fd(), stub, offset, chosen, sink.written())) {
        error = describe_errno("cannot write", options.output);
        return false;
    }
    file.take(moved);
    offset = chosen;
    return true;
}

}  // namespace

bool header_fits(const Header& header, std::string& error) {
    const size_t size = basic_header(header).size();
    if (size > MAX_HEADER_SIZE) {
        error = "header too large (" + std::to_string(size) + " bytes, at most 2600): " +
                (header.name.empty() ? std::string("main header") : header.name);
        return false;
    }
    return true;
}

// A DOS extractor (an MZ program) hands every name to DOS as it stands: names DOS cannot
// create would fail there, or worse, open a device.
void warn_about_dos_names(const Bytes& stub, const std::vector<SourceEntry>& entries,
                          std::vector<std::string>& warnings) {
    if (stub.size() < 2 || stub[0] != 'M' || stub[1] != 'Z') return;
    for (const SourceEntry& entry : entries) {
        const std::string problem = dos_name_problem(entry.name);
        if (!problem.empty())
            warnings.push_back(entry.name + ": DOS cannot create this name: " + problem);
    }
}

bool create_archive(const std::vector<std::string>& paths, const CreateOptions& options,
                    CreateSummary& summary, std::vector<std::string>& warnings,
                    std::string& error) {
    if (!check_options(options, error)) return false;
    std::vector<SourceEntry> entries;
    if (!collect_entries(paths, entries, warnings, error, options.dereference)) return false;
    if (!output_is_not_an_input(options.output, paths, error)) return false;
    leave_out_output(options.output, entries, warnings);
    warn_of_clamped_dates(entries, options.dos_only, warnings);
    const Header main_header = make_main_header(options, entries);
    uint64_t total_bytes = 0;
    if (!check_headers(main_header, entries, summary, total_bytes, error)) return false;
    Bytes stub;
    if (!options.archive_only && !read_stub(options, stub, error)) return false;
    warn_about_dos_names(stub, entries, warnings);

    SignalCleanup cleanup;
    TemporaryOutput file;
    if (!file.create(options.output, 0, error)) return false;
    int32_t offset = options.archive_only
                         ? 0
                         : static_cast<int32_t>(std::max<size_t>(ARCHIVE_SCAN_FIRST, stub.size()));
    ArchiveSink sink(file.fd());
    if (!write_archive(file.fd(), stub, offset, main_header, entries, options, total_bytes, sink,
                       error))
        return false;
    if (!options.archive_only && !place_archive(file, stub, sink, options, offset, error))
        return false;
    if (!file.keep(options.output, !options.archive_only, error)) return false;
    summary.archive_offset = offset;
    summary.output_bytes = static_cast<uint64_t>(offset) + sink.written();
    summary.original_bytes = total_bytes;
    return true;
}

}  // namespace koz::pack
