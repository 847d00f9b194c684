// archive_sink.h - where the archive's bytes go: the output file, with a copy of its head kept
// for the placement check.
//
// Hosted code (the packer). Owns at most SCAN_READ_LIMIT bytes, the head of the archive.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/format.h"
#include "pack/build/archive_writer.h"

namespace koz::pack {

class ArchiveSink {
public:
    explicit ArchiveSink(int fd) : fd_(fd) {}
    bool put(const Bytes& bytes) { return put(bytes.data(), bytes.size()); }
    // False when the write fails (errno set).
    bool put(const uint8_t* data, size_t size);
    // The first min(written(), SCAN_READ_LIMIT) bytes put.
    const Bytes& head() const { return head_; }
    uint64_t written() const { return written_; }

private:
    int fd_;
    Bytes head_;
    uint64_t written_ = 0;
};

}  // namespace koz::pack
