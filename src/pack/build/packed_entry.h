// packed_entry.h - one entry's data ready to write: read, compressed or stored, and its
// header.
//
// Hosted code (the packer). A PackedEntry owns its bytes in memory or, for a large file, the
// descriptor of its stream (streamed_entry.h). Safe to call on several threads at once.
#pragma once

#include <stdint.h>

#include <string>

#include "base/format.h"
#include "pack/build/archive_writer.h"
#include "pack/build/file_tree.h"
#include "pack/build/streamed_entry.h"

namespace koz::pack {

class ProgressLine;

constexpr int STORE_LEVEL = 0;

struct PackedEntry {
    Bytes data;             // what follows the header: stored bytes or the stream ...
    StreamedData streamed;  // ... or, for a large file, where they are kept instead
    uint8_t method = METHOD_STORED;
    uint32_t crc = 0;
    uint32_t original_size = 0;
    std::string error;  // set when the file could not be read
    bool ready = false;
};

// Reads the file at `path` whole; false with a one-line `error`. With `seen`, a file the walk
// found: it must still be the one seen then (open_seen_file).
bool read_whole_file(const std::string& path, Bytes& content, std::string& error,
                     const SourceEntry* seen = nullptr);

// Reads a file the walk found, whole; false with `error` when it is no longer the regular file
// (device and inode) the walk saw.
bool read_source_file(const SourceEntry& source, Bytes& content, std::string& error);

// Packs one entry at `level`: a folder has no data; a file is compressed when that makes it
// smaller and stored otherwise, a large one streamed through a temporary file in `spill_dir`.
// Its bytes are added to `progress`, when given, as they are done.
void pack_entry(const SourceEntry& source, int level, const std::string& spill_dir,
                PackedEntry& packed, ProgressLine* progress = nullptr);

// The entry's header; `dos_only` leaves out the tagged Unix header.
Header header_for(const SourceEntry& source, const PackedEntry& packed, bool dos_only);

}  // namespace koz::pack
