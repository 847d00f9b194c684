// streamed_entry.h - a large file packed in bounded memory: read through a mapping whose pages
// are let go behind the encoder, its stream kept in an unlinked temporary file.
//
// Hosted code (the packer). Memory per call: the encoder's finder tables and one chunk's tokens,
// a STREAM_BUFFER_SIZE output buffer, and the mapped pages from the window behind the encoder
// to the end of its chunk; a few tens of MB whatever the file's size. Calls on several threads
// do not meet.
#pragma once

#include "pack/build/file_tree.h"

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

namespace koz::pack {

class ProgressLine;

// Files from this size on are packed this way; smaller ones are read whole, which is faster.
constexpr uint64_t STREAM_FROM_BYTES = 64u << 20;
constexpr size_t STREAM_BUFFER_SIZE = 1u << 20;

// Writes all `size` bytes, going on after interrupted and partial writes; false on an error
// (errno set).
bool write_all(int fd, const uint8_t* data, size_t size);

// The bytes that follow a large file's header: its stream in a temporary file or, stored, the
// file itself. Owns the open descriptor.
class StreamedData {
public:
    StreamedData() = default;
    StreamedData(int fd, uint64_t size) : fd_(fd), size_(size) {}
    StreamedData(StreamedData&& other) noexcept;
    StreamedData& operator=(StreamedData&& other) noexcept;
    StreamedData(const StreamedData&) = delete;
    StreamedData& operator=(const StreamedData&) = delete;
    ~StreamedData();

    bool empty() const { return fd_ < 0; }
    uint64_t size() const { return size_; }
    int fd() const { return fd_; }
    void set_size(uint64_t size) { size_ = size; }
    // Hands the bytes to `put` from the first on, in pieces of up to STREAM_BUFFER_SIZE. False
    // when a read fails or comes up short (errno set) or when `put` returns false.
    bool copy(const std::function<bool(const uint8_t*, size_t)>& put) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

struct StreamedEntry {
    StreamedData data;
    bool compressed = false;  // else stored
    uint32_t crc = 0;
    uint32_t original_size = 0;
};

// Packs the file at `path` at `level` (0 stores), with the stream's temporary file in
// `spill_dir` ("" for the current folder); a stream no smaller than the file is dropped and the
// file stored. False with a one-line `error` when the file cannot be read or is 2 GiB or more,
// or when the temporary file cannot be written. With `seen`, the file must still be the one
// the walk found (open_seen_file). With `progress`, the file's bytes are added to it as they
// are packed, all of them by the time it returns true.
bool pack_streamed(const std::string& path, int level, const std::string& spill_dir,
                   StreamedEntry& entry, std::string& error, const SourceEntry* seen = nullptr,
                   ProgressLine* progress = nullptr);

}  // namespace koz::pack
