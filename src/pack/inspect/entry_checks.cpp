// entry_checks.cpp - kozpack's own refusals of an entry (see entry_checks.h).
#include "pack/inspect/entry_checks.h"

#include "base/format.h"

namespace koz::pack {

// Every block needs at least its symbol count and a literal/length code (the single-symbol
// form, whose codes take no bits), and gives at most MAX_BLOCK_SYMBOLS matches of MAX_MATCH
// bytes. One more block is allowed for the zero bits that the decoder reads past the end of
// the data.
uint64_t most_data_can_produce(uint32_t compressed_size) {
    constexpr uint64_t LEAST_BLOCK_BITS = BLOCK_COUNT_BITS + 2 * LITLEN_COUNT_BITS;
    constexpr uint64_t MOST_BLOCK_BYTES = static_cast<uint64_t>(MAX_BLOCK_SYMBOLS) * MAX_MATCH;
    return (uint64_t{compressed_size} * 8 / LEAST_BLOCK_BITS + 1) * MOST_BLOCK_BYTES;
}

bool declares_more_than_data_can_produce(const EntryHeader& entry) {
    if (entry.file_type == FILE_TYPE_DIRECTORY || entry.method == METHOD_STORED) return false;
    return static_cast<uint32_t>(entry.original_size) >
           most_data_can_produce(static_cast<uint32_t>(entry.compressed_size));
}

uint64_t declared_size(const EntryHeader& entry) {
    return entry.method == METHOD_STORED ? static_cast<uint32_t>(entry.compressed_size)
                                         : static_cast<uint32_t>(entry.original_size);
}

bool writes_over_input(const std::string& target, const struct stat& input) {
    std::string path = target + entry_header.name;
    for (char& c : path)
        if (c == '\\') c = '/';
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && info.st_dev == input.st_dev &&
           info.st_ino == input.st_ino;
}

}  // namespace koz::pack
