// pack_queue.h - hands the entries to the compressing threads and their results, in entry
// order, to the writer.
//
// Hosted code (the packer). Owns one PackedEntry slot per entry, each emptied when the writer
// takes it. A worker may take the next entry only while the entries taken and not yet written
// hold at most AHEAD_BYTES of file contents, or when the writer waits for exactly that entry
// (so one file of any size is always allowed): a large file keeps no worker waiting and
// memory stays bounded.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "pack/build/file_tree.h"
#include "pack/build/packed_entry.h"

namespace koz::pack {

// How far the compressing threads may run ahead of the writer, in bytes of file contents.
constexpr uint64_t AHEAD_BYTES = 64u << 20;

class PackQueue {
public:
    explicit PackQueue(const std::vector<SourceEntry>& entries)
        : entries_(entries), slots_(entries.size()) {}

    // Worker side: the next entry to pack; false when there is nothing more to take. Waits
    // while the bytes ahead of the writer are too many.
    bool take(size_t& index);
    void put(size_t index, PackedEntry&& packed);

    // Writer side, in entry order: waits until entry `index` is packed.
    PackedEntry wait_for(size_t index);
    // After a failure (`ok` false) no worker takes another entry.
    void written(size_t index, bool ok);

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

}  // namespace koz::pack
