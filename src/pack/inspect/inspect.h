// inspect.h - list, test and extract for kozpack, through the stub's own reader and extractor.
//
// Hosted code (the packer), one file per command: listing.cpp, extraction.cpp (test and
// extract), print_entries.cpp. They drive read_header and extract_entry themselves instead of
// process_archive, to present kozpack's own lines, each through one CoreSession
// (core_session.h), which sets the core's options for the run and clears them after, and
// hands back how the run ended. The core keeps its state in module-level records, so these
// routines run one at a time, on one thread.
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/dos_linux.h"

namespace koz::pack {

// Exit statuses, as zip and tar users expect them: 0 clean, 1 existing files skipped,
// 2 an error.
constexpr int STATUS_OK = 0;
constexpr int STATUS_SKIPPED = 1;
constexpr int STATUS_ERROR = 2;

// Where the archive of a file starts: 0 for a bare archive, the stub's scan for a
// self-extracting file. Returns false with `error` when there is none.
bool find_archive(const std::string& file, int32_t& offset, std::string& error);

// Each returns an exit status; on a fault `error` holds a one-line reason for stderr.
// FILE is also "-" for standard input; a pipe is read into a temporary copy first.
enum class ListFormat { text, json };
// text: a table; json: one document, {"archive", "offset", "comment", "entries": [...]}, with
// one object per entry and line.
int list_archive(const std::string& file, ListFormat format, std::ostream& out,
                 std::string& error);
// With `progress`, test and extract keep a progress line on stderr for long work (archives of
// 16 MB or more): the archive's bytes read of its size (progress_line.h); the caller checks
// that stderr is a terminal.
int test_archive(const std::string& file, bool quiet, std::ostream& out, std::string& error,
                 bool progress = false);

// What extract refuses before the core sees an entry. 0: no limit.
struct ExtractLimits {
    uint64_t max_size = 0;    // bytes one file may write
    uint64_t max_total = 0;   // bytes all files together may write
    bool force = false;       // extract entries marked as bombs (entry_checks.h) too
};

// `dir` empty extracts into the current folder. Existing files are skipped unless `overwrite`.
// `names` empty extracts every entry, else those a name or pattern selects (name_selected);
// a name that selects nothing is an error once the others are out. Entries with the tagged
// extended header get its mode and exact time (folders once their contents are written);
// `restore` asks for the exact mode, without the umask and with setuid, setgid and sticky
// bits, and for the owners. A file entry beyond `limits` is refused. `dir` is made first when
// missing, and a folder that cannot be made or written is an error before any entry, said
// once; an entry that cannot be made says why. SIGTERM and SIGHUP stop the run as Ctrl-C does
// (status 128 + the signal's number), and a closed standard output is a write error, not
// SIGPIPE.
int extract_archive(const std::string& file, const std::string& dir,
                    const std::vector<std::string>& names, bool overwrite, bool quiet,
                    std::ostream& out, std::string& error, const UnixMetaOptions& restore = {},
                    const ExtractLimits& limits = {}, bool progress = false);
// Writes the content of the files that `names` select, in archive order, to descriptor `fd`,
// checking each one's CRC (a mismatch is reported after its bytes went out). A file beyond
// `limits` stops it before any of its bytes are written.
int print_entries(const std::string& file, const std::vector<std::string>& names, int fd,
                  std::string& error, const ExtractLimits& limits = {});

}  // namespace koz::pack
