// stop_signals.h - termination and hang-up taken as a Ctrl-C, and a closed pipe as a write
// error, while kozpack runs the core.
//
// Hosted code (the packer). Owns the module-level number of the signal that came and the
// broken-pipe mark, which the handlers write. The core acts on a Ctrl-C at its next message or
// progress dot, where the partly written file can still be removed; SIGTERM and SIGHUP would
// end the process on the spot and leave that file, so while a StopSignals lives they raise
// SIGINT instead, and the caller tells from caught() which signal it was. A signal ignored
// when kozpack started (nohup) stays ignored. One StopSignals at a time per process.
#pragma once

#include <signal.h>

#include <iterator>

namespace koz::pack {

class StopSignals {
public:
    // `pipe_as_error`: SIGPIPE only noted too, so that a write to a reader that went away
    // fails with EPIPE like any failed write (the core's writes leave no errno to read).
    explicit StopSignals(bool pipe_as_error);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // SIGTERM or SIGHUP once one has come, else 0.
    static int caught();
    // Whether a write went to a pipe that no one reads any more.
    static bool pipe_broken();

private:
    static constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(STOP_SIGNALS)];
    struct sigaction previous_pipe_;
    bool pipe_as_error_;
};

}  // namespace koz::pack
