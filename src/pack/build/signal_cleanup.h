// signal_cleanup.h - temporary outputs that Ctrl-C, termination or a hang-up must not leave
// behind.
//
// Hosted code (the packer). Owns TEMPORARY_SLOTS fixed path buffers of TEMPORARY_PATH_SIZE
// bytes, module-level, because a signal handler may read nothing else. One SignalCleanup at a
// time per process.
#pragma once

#include <signal.h>
#include <stddef.h>

#include <iterator>
#include <string>

namespace koz::pack {

// The first copy of the output and, when the archive has to move, the second.
constexpr int TEMPORARY_SLOTS = 2;
constexpr size_t TEMPORARY_PATH_SIZE = 4096;

// While it lives, SIGINT, SIGTERM and SIGHUP remove the tracked files and then end the process
// as the signal would have; a signal the caller ignores (nohup) stays ignored. SIGXFSZ is
// ignored, so that a write past the file size limit fails with EFBIG like any failed write.
class SignalCleanup {
public:
    SignalCleanup();
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

    // A path of TEMPORARY_PATH_SIZE bytes or more is not tracked.
    static void track(int slot, const std::string& path);
    static void forget(int slot);

private:
    static constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(CLEANUP_SIGNALS)];
    struct sigaction previous_size_;
};

}  // namespace koz::pack
