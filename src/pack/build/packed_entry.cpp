// packed_entry.cpp - a file read whole or streamed, the smaller of stream and file kept.
#include "pack/build/packed_entry.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "pack/build/progress_line.h"
#include "pack/build/temporary_output.h"
#include "pack/compress/encoder.h"

namespace koz::pack {

bool read_whole_file(const std::string& path, Bytes& content, std::string& error,
                     const SourceEntry* seen) {
    // With `seen`, open_seen_file fills `error` itself; only the plain open needs describe_errno
    // below.
    const int fd = seen != nullptr ? open_seen_file(*seen, error)
                                   : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (seen == nullptr) error = describe_errno("cannot read", path);
        return false;
    }
    struct stat info {};
    fstat(fd, &info);
    // The reserve is only a hint, capped at MAX_FILE_SIZE; the loop goes by what read returns, not
    // by st_size.
    if (info.st_size > 0)
        content.reserve(static_cast<size_t>(std::min<off_t>(info.st_size, MAX_FILE_SIZE)));
    uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = describe_errno("cannot read", path);
            close(fd);
            return false;
        }
        if (got == 0) break;
        // Bytes are appended 64 KiB at a time, so the size check after each chunk stops a growing
        // file within one chunk past the limit.
        content.insert(content.end(), buffer, buffer + got);
        // A file that grew while being read must still fit the signed 32-bit sizes.
        if (content.size() > MAX_FILE_SIZE) {
            error = "file too large (more than 2147483647 bytes): " + path;
            close(fd);
            return false;
        }
    }
    // Only a file the walk found is checked again, after the last read and on the still-open
    // descriptor; that check decides the result.
    const bool whole = seen == nullptr || unchanged_since_walk(fd, *seen, error);
    close(fd);
    return whole;
}

bool read_source_file(const SourceEntry& source, Bytes& content, std::string& error) {
    return read_whole_file(source.path, content, error, &source);
}

void pack_entry(const SourceEntry& source, int level, const std::string& spill_dir,
                PackedEntry& packed, ProgressLine* progress) {
    // A folder leaves `packed` at its defaults: stored, with a zero CRC and zero sizes and no
    // data.
    if (source.is_directory) return;
    // Files of STREAM_FROM_BYTES or more go through pack_streamed instead of memory. On failure,
    // its error is already in packed.error.
    if (source.size >= STREAM_FROM_BYTES) {
        StreamedEntry large;
        if (!pack_streamed(source.path, level, spill_dir, large, packed.error, &source, progress))
            return;
        packed.streamed = std::move(large.data);
        packed.method = large.compressed ? METHOD_COMPRESSED : METHOD_STORED;
        packed.crc = large.crc;
        packed.original_size = large.original_size;
        return;
    }
    Bytes content;
    // A link's data is its target text, taken from the walk rather than read again.
    if (source.is_link)
        content.assign(source.link_target.begin(), source.link_target.end());
    else if (!read_source_file(source, content, packed.error))
        return;
    if (progress != nullptr) progress->add(content.size());
    // The CRC and original size are of the uncompressed content, whichever form is kept.
    packed.crc = crc32(content);
    packed.original_size = static_cast<uint32_t>(content.size());
    // STORE_LEVEL or an empty file skips the encoder entirely, and the content is kept as stored
    // data.
    if (level > STORE_LEVEL && !content.empty()) {
        Bytes stream = compress(content.data(), content.size(), level);
        // Stored data costs the extractor nothing to decode, so a tie goes to storing.
        if (stream.size() < content.size()) {
            packed.data = std::move(stream);
            packed.method = METHOD_COMPRESSED;
            return;
        }
    }
    // This is reached at store level, for empty content, or for a stream no shorter than the
    // content. In each case method keeps its default, METHOD_STORED.
    packed.data = std::move(content);
}

Header header_for(const SourceEntry& source, const PackedEntry& packed, bool dos_only) {
    Header header;
    header.name = source.name;
    header.timestamp = source.timestamp;
    header.attributes = source.attributes;
    // The Unix header, carrying mode, modification time and owners, is added only when `dos_only`
    // is false.
    if (!dos_only)
        header.extended.push_back(unix_meta_header(source.mode, source.mtime_seconds,
                                                   source.mtime_nanoseconds, source.owner,
                                                   source.group));
    if (source.is_directory) {
        header.file_type = FILE_TYPE_DIRECTORY;
        return header;
    }
    header.method = packed.method;
    // For a given entry only one of data and streamed holds bytes, so the non-empty one gives the
    // compressed size.
    header.compressed_size = static_cast<uint32_t>(
        packed.streamed.empty() ? packed.data.size() : packed.streamed.size());
    header.original_size = packed.original_size;
    header.data_crc = packed.crc;
    return header;
}

}  // namespace koz::pack
