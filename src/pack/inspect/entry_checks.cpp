// entry_checks.cpp - kozpack's own refusals of an entry (see entry_checks.h).
#include "pack/inspect/entry_checks.h"

#include <algorithm>

#include "base/format.h"

namespace koz::pack {

// Both sizes are read as unsigned 32-bit, so a negative field counts as a large size, and the
// product is taken in 64 bits so that 0xFFFFFFFF times 2^18 cannot wrap. For example, 8191 bytes
// times 262144 is 2147221504, which is below 0x7FFFFFFF, so that entry is marked.
bool declares_beyond_honest_ratio(const EntryHeader& entry) {
    if (entry.file_type == FILE_TYPE_DIRECTORY || entry.method == METHOD_STORED) return false;
    return static_cast<uint32_t>(entry.original_size) >
           uint64_t{static_cast<uint32_t>(entry.compressed_size)} * MOST_HONEST_RATIO;
}

// Casting to uint32_t before the widening return keeps a negative int32_t field from
// sign-extending into a huge 64-bit size.
uint64_t declared_size(const EntryHeader& entry) {
    return entry.method == METHOD_STORED ? static_cast<uint32_t>(entry.compressed_size)
                                         : static_cast<uint32_t>(entry.original_size);
}

// lstat compares a symlink at the target as the link itself rather than what it points to; when
// nothing exists there, the answer is false.
bool writes_over_input(const std::string& target, const struct stat& input) {
    std::string path = target + entry_header.name;
    for (char& c : path)
        if (c == '\\') c = '/';
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && info.st_dev == input.st_dev &&
           info.st_ino == input.st_ino;
}

// A limit of zero means no limit, and the checks run in order: the size limit, then the ratio,
// then the total.
const char* beyond_limits(const ExtractLimits& limits, uint64_t& total) {
    if (entry_header.file_type == FILE_TYPE_DIRECTORY) return nullptr;
    const uint64_t size = declared_size(entry_header);
    if (limits.max_size != 0 && size > limits.max_size) return "larger than the size limit";
    if (!limits.force && declares_beyond_honest_ratio(entry_header))
        return "declared size beyond what kozpack makes of that much data; --force extracts it";
    // Written as a subtraction so that total + size cannot overflow. With max_total 100 and total
    // 70, a size of 40 exceeds the 30 left and is refused, and total stays 70.
    if (limits.max_total != 0 && size > limits.max_total - std::min(total, limits.max_total))
        return "beyond the total size limit";
    total += size;
    return nullptr;
}

}  // namespace koz::pack
