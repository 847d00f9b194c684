// placement.h - where an archive may sit in a self-extracting file, judged as the stub judges.
//
// Hosted code (the packer). Owns no memory. The stub takes the first offset of 5000..8999 that
// passes its header tests for the main header, so the packer must make sure that no earlier
// offset passes and that the real main header does; these routines replay that scan over
// bytes in memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/format.h"

namespace koz::pack {

// The furthest byte a scan can read: a candidate at 8999 with a 2600-byte header and its CRC.
constexpr size_t SCAN_READ_LIMIT =
    ARCHIVE_SCAN_LAST + HEADER_PREFIX_SIZE + MAX_HEADER_SIZE + HEADER_CRC_SIZE;

enum class ScanOutcome {
    found,      // a header passed the tests at `offset`
    not_found,  // no offset passed; the stub would go on and fail on its next header read
    ran_out,    // the file ended under a read; the stub stops with "Can't read file!"
};

struct ScanResult {
    ScanOutcome outcome;
    int32_t offset;
};

// True when a header at `offset` passes the tests the stub applies while scanning: the id,
// a size of at most 2600 and the CRC of that many bytes. `ran_out` is set when the file ends
// before the test can be decided.
bool header_passes(const uint8_t* file, size_t file_size, size_t offset, bool* ran_out);

// The stub's scan over offsets 5000..8999. `file` holds the first min(file_size,
// SCAN_READ_LIMIT) bytes of a file of `file_size` bytes.
ScanResult scan_for_archive(const uint8_t* file, size_t file_size);

// The first offset at or after max(5000, stub size) at which an archive starting with
// `archive_head` (its first min(archive_size, SCAN_READ_LIMIT) bytes) would be found by the
// scan behind `stub` padded with zeros; -1 when no offset before 9000 works.
int32_t choose_archive_offset(const std::vector<uint8_t>& stub, const uint8_t* archive_head,
                              size_t archive_size);

}  // namespace koz::pack
