// streamed_entry.cpp - pack_streamed and the data it leaves (see streamed_entry.h).
//
// Owns, per call, the mapping of the file, the output buffer and the temporary file. A page of
// a private read-only mapping that is let go (MADV_DONTNEED) and touched again is read from the
// file again, so letting go too early would cost time, never correctness.
#include "pack/build/progress_line.h"
#include "pack/build/streamed_entry.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "pack/build/archive_writer.h"
#include "pack/compress/encoder.h"
#include "pack/build/file_tree.h"
#include "pack/build/mapped_input.h"

namespace koz::pack {

namespace {

// Thrown out of the encoder once the input is known to have changed: what is left of the work
// would be thrown away anyway.
struct InputChanged {};

// Collects the stream in a buffer and writes it to the temporary file a buffer at a time;
// lets the input go a window behind the encoder.
class SpillSink : public StreamSink {
public:
    SpillSink(int fd, MappedInput& input, ProgressLine* progress)
        : fd_(fd), input_(input), progress_(progress) {
        buffer_.reserve(2 * STREAM_BUFFER_SIZE);
    }
    void put(const uint8_t* bytes, size_t size) override {
        if (input_.changed()) throw InputChanged{};
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        if (buffer_.size() >= STREAM_BUFFER_SIZE) flush();
    }
    void parsed(size_t position) override {
        if (input_.changed()) throw InputChanged{};
        if (position > WINDOW_SIZE) input_.let_go_before(position - WINDOW_SIZE);
        if (progress_ != nullptr && position > reported_) {
            progress_->add(position - reported_);
            reported_ = position;
        }
    }
    size_t reported() const { return reported_; }
    // False once a write has failed (errno tells).
    bool flush() {
        if (ok_ && !write_all(fd_, buffer_.data(), buffer_.size())) ok_ = false;
        written_ += buffer_.size();
        buffer_.clear();
        return ok_;
    }
    uint64_t written() const { return written_; }

private:
    int fd_;
    MappedInput& input_;
    ProgressLine* progress_;
    size_t reported_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t written_ = 0;
    bool ok_ = true;
};

// An unlinked temporary file in `dir`: nothing is left behind, whatever ends the process.
int anonymous_file(const std::string& dir) {
    std::string path = (dir.empty() ? std::string(".") : dir) + "/.kozpack-stream-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) unlink(path.c_str());
    return fd;
}

}  // namespace

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t done = write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

StreamedData::StreamedData(StreamedData&& other) noexcept : fd_(other.fd_), size_(other.size_) {
    other.fd_ = -1;
}

StreamedData& StreamedData::operator=(StreamedData&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

StreamedData::~StreamedData() {
    if (fd_ >= 0) close(fd_);
}

bool StreamedData::copy(const std::function<bool(const uint8_t*, size_t)>& put) const {
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(size_, STREAM_BUFFER_SIZE)));
    for (uint64_t done = 0; done < size_;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size_ - done));
        const ssize_t got = pread(fd_, buffer.data(), want, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;  // the file shrank since it was packed
            return false;
        }
        if (!put(buffer.data(), static_cast<size_t>(got))) return false;
        done += static_cast<uint64_t>(got);
    }
    return true;
}

bool pack_streamed(const std::string& path, int level, const std::string& spill_dir,
                   StreamedEntry& entry, std::string& error, const SourceEntry* seen,
                   ProgressLine* progress) {
    const int fd = seen != nullptr ? open_seen_file(*seen, error) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && seen != nullptr) return false;
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        error = "cannot read " + path + ": " + strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) > MAX_FILE_SIZE) {
        error = "file too large (more than 2147483647 bytes): " + path;
        close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(info.st_size);
    StreamedData source(fd, size);
    // Without the walk's record, the file must stay as it was when opened.
    SourceEntry opened{};
    opened.path = path;
    opened.size = size;
    opened.mtime_seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    opened.mtime_nanoseconds = static_cast<uint32_t>(info.st_mtim.tv_nsec);
    const SourceEntry& expected = seen != nullptr ? *seen : opened;
    if (!unchanged_since_walk(fd, expected, error)) return false;
    StreamedData stream;
    bool changed = false;
    {
        MappedInput input(fd, size);
        if (!input.ready()) {
            error = "cannot read " + path + ": " + strerror(errno);
            return false;
        }
        entry.original_size = static_cast<uint32_t>(size);
        entry.crc = 0;
        // The CRC pass is the work when the file is stored, the compressing pass when it is not.
        const bool stored = level == 0 || size == 0;
        for (size_t done = 0; done < size; done += STREAM_BUFFER_SIZE) {
            const size_t piece = std::min(STREAM_BUFFER_SIZE, size - done);
            entry.crc = crc32_more(entry.crc, input.data() + done, piece);
            input.let_go_before(done + piece);
            if (stored && progress != nullptr) progress->add(piece);
        }
        changed = input.changed();
        if (!changed && level > 0 && size > 0) {
            const int spill = anonymous_file(spill_dir);
            if (spill < 0) {
                error = "cannot create a temporary file in " +
                        (spill_dir.empty() ? "." : spill_dir) + ": " + strerror(errno);
                return false;
            }
            stream = StreamedData(spill, 0);
            input.rewind();  // the CRC pass let every page go
            SpillSink sink(spill, input, progress);
            try {
                compress_to(input.data(), size, level, sink);
            } catch (const InputChanged&) {
                changed = true;
            }
            if (progress != nullptr && !changed) progress->add(size - sink.reported());
            changed = changed || input.changed();
            if (!changed && !sink.flush()) {
                error = "cannot write a temporary file in " +
                        (spill_dir.empty() ? "." : spill_dir) + ": " + strerror(errno);
                return false;
            }
            stream.set_size(sink.written());
        }
    }
    // Asked once the mapping is gone, so that nothing read after this could differ.
    if (changed || !unchanged_since_walk(fd, expected, error)) {
        error = expected.path + ": changed while being read";
        return false;
    }
    // Stored data costs the extractor nothing to decode, so a tie goes to storing.
    if (!stream.empty() && stream.size() < size) {
        entry.data = std::move(stream);
        entry.compressed = true;
        return true;
    }
    entry.data = std::move(source);
    entry.compressed = false;
    return true;
}

}  // namespace koz::pack
