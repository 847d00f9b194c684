// create.h - building a KOZ archive or a self-extracting file from files and folders.
//
// Hosted code (the packer). Reads each file whole, compresses files on worker threads and
// writes the archive in entry order, so the output depends only on the input. Relies on the
// encoder (compress) and on the archive writer for the header layout.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "pack/build/archive_writer.h"
#include "pack/build/exclusion.h"
#include "pack/build/file_tree.h"
#include "pack/build/packed_entry.h"
#include "pack/compress/encoder.h"

namespace koz::pack {

struct CreateOptions {
    std::string output;
    int level = DEFAULT_LEVEL;  // 0 stores every file; 1..9 as the encoder takes them
    std::string comment;        // the main header's comment, shown by the stub as stored
    std::string stub_path;      // not read when archive_only is set or stub_data is given
    std::vector<uint8_t> stub_data;  // the stub itself, named by stub_path in messages
    bool archive_only = false;  // the bare archive, main header at offset 0
    bool dos_only = false;      // no tagged extended header with the Unix mode and exact time
    bool progress = false;      // a progress line on stderr for long work (progress_line.h;
                                // the caller checks the terminal)
    int threads = 2;            // compressing threads
    Exclusions exclusions;      // files and folders left out
    bool strict = false;        // an odd name is an error, not a file left out (WalkOptions)
    bool dereference = false;   // store what links inside folders point to, not the links
    bool dos_names = false;     // every name an 8.3 name of its own (dos_short_names)
    FILE* listing = nullptr;    // each entry's name as written, "LONG -> SHORT" when renamed
};

struct CreateSummary {
    size_t files = 0;
    size_t folders = 0;
    uint64_t original_bytes = 0;  // file contents
    uint64_t output_bytes = 0;    // size of the file written
    int32_t archive_offset = 0;   // where the main header was written
    size_t left_out = 0;          // files and folders left out for their names
    size_t dos_shortened = 0;     // names that DOS writes shorter (check_dos_names)
    size_t dos_refused = 0;       // names that DOS cannot create
};

// Packs `paths` into options.output. On failure returns false with a one-line `error`, and
// nothing is left at options.output (an existing file there is untouched). Lines for skipped
// special files and names left out, and behind a DOS stub (an MZ program) for names DOS
// writes otherwise or cannot create, go to `warnings` either way.
bool create_archive(const std::vector<InputPath>& paths, const CreateOptions& options,
                    CreateSummary& summary, std::vector<std::string>& warnings, std::string& error);

}  // namespace koz::pack
