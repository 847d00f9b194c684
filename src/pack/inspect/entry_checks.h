// entry_checks.h - what kozpack checks of an entry before the core extracts it.
//
// Hosted code (the packer). Owns no memory. The stub trusts an entry's sizes and writes where
// its name says; kozpack also turns down a bomb's declared size, an entry over the user's size
// limits, and an output that would be the archive being read.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include <string>

#include "base/run_state.h"
#include "pack/inspect/inspect.h"

namespace koz::pack {

// kozpack's best: 2 GiB - 1 byte of zeros, its largest and most compressible file, becomes
// 14852 bytes of data at -1 to -6 (144592:1; a full block of 65536 longest matches costs it
// about 108 bytes; -9 does worse, 1908:1). An entry that declares more than this many times its
// data is marked as a bomb: 1.8 times that best, so that nothing kozpack wrote is marked, and
// still a tenth of what a bomb of blocks of zero-bit codes reaches (2.5 million to 1).
constexpr uint64_t MOST_HONEST_RATIO = 1u << 18;
constexpr const char* BEYOND_HONEST = "declared size beyond what kozpack makes of that much data";

// Whether a compressed entry declares more than MOST_HONEST_RATIO times its data. Folders and
// stored entries never do.
bool declares_beyond_honest_ratio(const EntryHeader& entry);

// What the entry writes: a stored entry copies compressed_size bytes, a compressed one decodes
// original_size.
uint64_t declared_size(const EntryHeader& entry);

// Whether extracting the current entry into `target` (a Linux path, ending in '/' or empty)
// would write over the file `input` (the same device and inode, however the path is spelled).
bool writes_over_input(const std::string& target, const struct stat& input);

// Why extract turns the current entry down under `limits`, or null; `total` is what the
// entries let through so far write, and grows by this one's size when it goes through too.
const char* beyond_limits(const ExtractLimits& limits, uint64_t& total);

}  // namespace koz::pack
