// entry_checks.h - what kozpack checks of an entry before the core extracts it.
//
// Hosted code (the packer). Owns no memory. The stub trusts an entry's sizes and writes where
// its name says; kozpack also turns down a bomb's declared size, an entry over the user's size
// limit, and an output that would be the archive being read.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include <string>

#include "base/run_state.h"

namespace koz::pack {

constexpr const char* BEYOND_DATA = "declared size beyond what its data can produce";

// The most a compressed entry's data of `compressed_size` bytes can decode to.
uint64_t most_data_can_produce(uint32_t compressed_size);

// A declared size that the entry's data cannot produce: a bomb's, which decodes runs of what
// zero-bit codes give into a file of that size. Folders and stored entries never are.
bool declares_more_than_data_can_produce(const EntryHeader& entry);

// What the entry writes: a stored entry copies compressed_size bytes, a compressed one decodes
// original_size.
uint64_t declared_size(const EntryHeader& entry);

// Whether extracting the current entry into `target` (a Linux path, ending in '/' or empty)
// would write over the file `input` (the same device and inode, however the path is spelled).
bool writes_over_input(const std::string& target, const struct stat& input);

}  // namespace koz::pack
