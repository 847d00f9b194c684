// placement.cpp - replaying the stub's archive scan over bytes in memory (see placement.h).
#include "pack/build/placement.h"

#include "pack/build/archive_writer.h"

#include <algorithm>

#include "base/format.h"

namespace koz::pack {

namespace {
// These are little-endian loads; each byte is widened to int before the shift.
uint32_t load16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t load32(const uint8_t* p) { return load16(p) | load16(p + 2) << 16; }
}  // namespace

bool header_passes(const uint8_t* file, size_t file_size, size_t offset, bool* ran_out) {
    *ran_out = false;
    // Each word read of the stub fails outright when fewer than 2 bytes remain.
    if (offset + 2 > file_size) {
        *ran_out = true;
        return false;
    }
    if (load16(file + offset) != HEADER_ID) return false;
    if (offset + 4 > file_size) {
        *ran_out = true;
        return false;
    }
    // The size is read only after both prefix words are in bounds. A size over MAX_HEADER_SIZE
    // fails without any further read.
    const size_t size = load16(file + offset + 2);
    if (size > MAX_HEADER_SIZE) return false;
    // A short basic header is no failure of its own, but the CRC read behind it then is.
    if (offset + 4 + size + 4 > file_size) {
        *ran_out = true;
        return false;
    }
    // The stored CRC sits right after the `size` header bytes and covers only them, not the 4-byte
    // id and size prefix. Example: size 2600 at offset 0 needs 2608 bytes and reads the CRC at
    // 2604.
    return load32(file + offset + 4 + size) == crc32(file + offset + 4, size);
}

ScanResult scan_for_archive(const uint8_t* file, size_t file_size) {
    for (int32_t offset = ARCHIVE_SCAN_FIRST; offset < ARCHIVE_SCAN_END; ++offset) {
        bool ran_out = false;
        if (header_passes(file, file_size, static_cast<size_t>(offset), &ran_out))
            return {ScanOutcome::found, offset};
        // A failed read ends the stub's scan, so later offsets are never tried.
        if (ran_out) return {ScanOutcome::ran_out, offset};
    }
    return {ScanOutcome::not_found, ARCHIVE_SCAN_END};
}

int32_t choose_archive_offset(const std::vector<uint8_t>& stub, const uint8_t* archive_head,
                              size_t archive_size) {
    // The archive cannot start inside the stub. Example: a 1234-byte stub gives first 5000 and a
    // 6001-byte stub gives 6001. A stub of 9000 bytes or more runs no loop and gives -1.
    const size_t first = std::max<size_t>(ARCHIVE_SCAN_FIRST, stub.size());
    std::vector<uint8_t> image;
    for (size_t offset = first; offset < static_cast<size_t>(ARCHIVE_SCAN_END); ++offset) {
        const size_t head = std::min(archive_size, SCAN_READ_LIMIT);
        image.assign(stub.begin(), stub.end());
        // The image is rebuilt for each offset: the stub, zeros up to `offset`, then the archive
        // head. It is then cut to what the scan could read of a file of offset + archive_size
        // bytes.
        image.resize(offset, 0);
        image.insert(image.end(), archive_head, archive_head + head);
        const size_t file_size = offset + archive_size;
        const size_t visible = std::min(file_size, SCAN_READ_LIMIT);
        if (image.size() > visible) image.resize(visible);
        const ScanResult result = scan_for_archive(image.data(), file_size);
        // The scan must stop exactly at `offset`. A match earlier, such as in the stub's tail,
        // rejects this offset, and the next one is tried.
        if (result.outcome == ScanOutcome::found && result.offset == static_cast<int32_t>(offset))
            return result.offset;
    }
    return -1;
}

}  // namespace koz::pack
