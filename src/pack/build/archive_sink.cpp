// archive_sink.cpp - every write passes through, the head is copied on the way.
#include "pack/build/archive_sink.h"

#include <algorithm>

#include "pack/build/placement.h"
#include "pack/build/streamed_entry.h"

namespace koz::pack {

bool ArchiveSink::put(const uint8_t* data, size_t size) {
    if (head_.size() < SCAN_READ_LIMIT) {
        const size_t keep = std::min(size, SCAN_READ_LIMIT - head_.size());
        head_.insert(head_.end(), data, data + keep);
    }
    written_ += size;
    return write_all(fd_, data, size);
}

}  // namespace koz::pack
