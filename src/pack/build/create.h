// create.h - building a KOZ archive or a self-extracting file from files and folders.
//
// Hosted code (the packer). Reads each file whole, compresses files on worker threads and
// writes the archive in entry order, so the output depends only on the input. Relies on the
// encoder (compress) and on the archive writer for the header layout.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "pack/build/archive_writer.h"
#include "pack/compress/encoder.h"

namespace koz::pack {

constexpr int STORE_LEVEL = 0;

struct CreateOptions {
    std::string output;
    int level = DEFAULT_LEVEL;  // 0 stores every file; 1..9 as the encoder takes them
    std::string comment;        // the main header's comment, shown by the stub as stored
    std::string stub_path;      // not read when archive_only is set or stub_data is given
    std::vector<uint8_t> stub_data;  // the stub itself, named by stub_path in messages
    bool archive_only = false;  // the bare archive, main header at offset 0
    bool dos_only = false;      // no tagged extended header with the Unix mode and exact time
    bool dereference = false;   // store what links inside folders point to, not the links
    bool progress = false;      // a progress line on stderr (the caller checks the terminal)
    int threads = 2;            // compressing threads
};

struct CreateSummary {
    size_t files = 0;
    size_t folders = 0;
    uint64_t original_bytes = 0;  // file contents
    uint64_t output_bytes = 0;    // size of the file written
    int32_t archive_offset = 0;   // where the main header was written
};

struct Header;
struct SourceEntry;

// Reads a file the walk found, whole; false with `error` when it is no longer the regular file
// (device and inode) the walk saw.
bool read_source_file(const SourceEntry& source, Bytes& content, std::string& error);

// False, with the reason in `error`, when the basic header would exceed the 2600 bytes the
// extractor accepts.
bool header_fits(const Header& header, std::string& error);

// Packs `paths` into options.output. On failure returns false with a one-line `error`, and
// nothing is left at options.output (an existing file there is untouched). Lines for skipped
// special files, and behind a DOS stub (an MZ program) for names DOS cannot create, go to
// `warnings` either way.
bool create_archive(const std::vector<std::string>& paths, const CreateOptions& options,
                    CreateSummary& summary, std::vector<std::string>& warnings, std::string& error);

}  // namespace koz::pack
