// create_checks.h - what create refuses or warns about before it writes a byte.
//
// Hosted code (the packer). Owns no memory. Each check either refuses with a one-line error,
// or leaves entries out or adds lines to the warnings.
#pragma once

#include <string>
#include <vector>

#include "pack/build/archive_writer.h"
#include "pack/build/create.h"
#include "pack/build/file_tree.h"

namespace koz::pack {

// What no later step could repair: the comment's length and bytes, the level.
bool check_options(const CreateOptions& options, std::string& error);

// A file named to be packed must not be the one the archive replaces: it would be lost.
bool output_is_not_an_input(const std::string& output, const std::vector<InputPath>& paths,
                            std::string& error);

// The output name may hold nothing but a regular file: a link, a device, a FIFO or a folder
// there is refused rather than replaced.
bool output_can_be_replaced(const std::string& output, std::string& error);

// Whether the file at `path` begins with a KOZ archive or holds one where the extractor looks
// for it: what kozpack writes, self-extracting or bare.
bool is_kozpack_output(const std::string& path);

// Leaves out an earlier output found inside a packed folder, which would otherwise be packed
// into its successor, with a warning; refuses when the file found there is no kozpack output,
// as it is then an input that the archive would replace.
bool leave_out_output(const std::string& output, std::vector<SourceEntry>& entries,
                      std::vector<std::string>& warnings, std::string& error);

// One line for all the dates the DOS date word cannot hold, naming the first of them.
void warn_of_clamped_dates(const std::vector<SourceEntry>& entries, bool dos_only,
                           std::vector<std::string>& warnings);

// False, with the reason in `error`, when the basic header would exceed the 2600 bytes the
// extractor accepts.
bool header_fits(const Header& header, std::string& error);

// Every header checked against the extractor's limit, before any file is compressed; the
// summary's counts and the bytes to read come out on the way.
bool check_headers(const Header& main_header, const std::vector<SourceEntry>& entries,
                   CreateSummary& summary, uint64_t& total_bytes, std::string& error);

// Whether `stub` is a DOS program (an MZ .EXE), which hands every name to DOS as it stands.
bool is_dos_program(const Bytes& stub);

// For a DOS extractor: one warning for each file or folder whose name DOS writes otherwise
// than stored ("NAME: DOS will write SHORT") and for each it cannot create, counted in
// `summary`; false with `error` naming both when two files would get one name on DOS, where
// the second would be skipped.
bool check_dos_names(const std::vector<SourceEntry>& entries, CreateSummary& summary,
                     std::vector<std::string>& warnings, std::string& error);

// --dos-names: gives every entry its 8.3 name (dos_short_names), the old one kept in
// long_name where it differs.
void use_dos_short_names(std::vector<SourceEntry>& entries);

}  // namespace koz::pack
