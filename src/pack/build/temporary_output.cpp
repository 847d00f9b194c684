// temporary_output.cpp - mkstemp beside the output, fchmod and rename on success.
#include "pack/build/temporary_output.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/build/signal_cleanup.h"

namespace koz::pack {

// Keeps the output's folder up to and including its last slash: "a/b/out.run" gives
// "a/b/.kozpack-XXXXXX", and a bare name gives a template in the current folder.
std::string temporary_template(const std::string& output) {
    const size_t slash = output.rfind('/');
    return (slash == std::string::npos ? std::string() : output.substr(0, slash + 1)) +
           ".kozpack-XXXXXX";
}

// umask can only be read by setting it, so it is set to 0 and put back at once; with umask 022
// this gives 0755 or 0644.
mode_t creation_mode(bool executable) {
    const mode_t mask = umask(0);
    umask(mask);
    return (executable ? 0777 : 0666) & ~mask;
}

std::string describe_errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + strerror(errno);
}

// mkstemp fills in the XXXXXX of path_ in place. On failure path_ is emptied so discard() unlinks
// nothing, and the error names the output rather than the template.
bool TemporaryOutput::create(const std::string& output, int slot, std::string& error) {
    path_ = temporary_template(output);
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) {
        path_.clear();
        error = describe_errno("cannot create", output);
        return false;
    }
    slot_ = slot;
    SignalCleanup::track(slot_, path_);
    return true;
}

void TemporaryOutput::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (path_.empty()) return;
    unlink(path_.c_str());
    path_.clear();
    SignalCleanup::forget(slot_);
}

// other is left with no path and fd -1, so its own discard does nothing; the signal slot it
// registered now travels with this object.
void TemporaryOutput::take(TemporaryOutput& other) {
    discard();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    slot_ = other.slot_;
    other.path_.clear();
    other.fd_ = -1;
}

// mkstemp made the file 0600, hence fchmod. The descriptor is closed before rename, and on any
// failure path_ stays set so discard() removes the temporary file.
bool TemporaryOutput::keep(const std::string& output, bool executable, std::string& error) {
    const bool written = fchmod(fd_, creation_mode(executable)) == 0;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!written || !closed) {
        error = describe_errno("cannot write", output);
        return false;
    }
    if (rename(path_.c_str(), output.c_str()) != 0) {
        error = describe_errno("cannot create", output);
        return false;
    }
    path_.clear();
    SignalCleanup::forget(slot_);
    return true;
}

}  // namespace koz::pack
