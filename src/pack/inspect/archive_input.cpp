// archive_input.cpp - copying a piped archive where the reader can seek (see archive_input.h).
//
// Owns the temporary copy's descriptor; the copy goes with it. Copies through a 1 MiB buffer.
#include "pack/inspect/archive_input.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "pack/build/streamed_entry.h"

namespace koz::pack {

namespace {

// An unlinked file in $TMPDIR (else /tmp): nothing is left behind, whatever ends the process.
int anonymous_temporary() {
    const char* dir = getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") +
                       "/kozpack-input-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) unlink(path.c_str());
    return fd;
}

}  // namespace

ArchiveInput::~ArchiveInput() {
    if (copy_ >= 0) close(copy_);
}

bool ArchiveInput::open(const std::string& file, std::string& error) {
    const bool standard_input = file == "-";
    const int fd = standard_input ? 0 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = file + ": " + strerror(errno);
        return false;
    }
    if (lseek(fd, 0, SEEK_CUR) >= 0) {
        if (standard_input) {
            path_ = "/proc/self/fd/0";
        } else {
            close(fd);
            path_ = file;
        }
        return true;
    }
    copy_ = anonymous_temporary();
    if (copy_ < 0) {
        error = std::string("cannot make a temporary copy of ") +
                (standard_input ? "standard input" : file) + ": " + strerror(errno);
        if (!standard_input) close(fd);
        return false;
    }
    std::vector<uint8_t> buffer(STREAM_BUFFER_SIZE);
    bool ok = true;
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = (standard_input ? std::string("standard input") : file) + ": " +
                    strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!write_all(copy_, buffer.data(), static_cast<size_t>(got))) {
            error = std::string("cannot make a temporary copy of ") +
                    (standard_input ? "standard input" : file) + ": " + strerror(errno);
            ok = false;
            break;
        }
    }
    if (!standard_input) close(fd);
    path_ = "/proc/self/fd/" + std::to_string(copy_);
    return ok;
}

}  // namespace koz::pack
