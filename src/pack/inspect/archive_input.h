// archive_input.h - an archive that kozpack may read from a pipe as well as from a file.
//
// Hosted code (the packer). The reader seeks (to the archive's offset, past entries it skips),
// which a pipe cannot; so what comes from a pipe, a terminal or "-" (standard input) is first
// copied into an unlinked temporary file, which the reader then opens by its /proc/self/fd
// name. Owns that file's descriptor while it lives; a file that can seek is used as it is.
#pragma once

#include <string>

namespace koz::pack {

class ArchiveInput {
public:
    ArchiveInput() = default;
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;
    ~ArchiveInput();

    // False with a one-line `error` when `file` cannot be opened, or its copy made.
    bool open(const std::string& file, std::string& error);
    // The name to open the archive by: `file` itself, or the copy's.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int copy_ = -1;
};

}  // namespace koz::pack
