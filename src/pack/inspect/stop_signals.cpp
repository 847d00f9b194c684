// stop_signals.cpp - the handler that notes the signal and passes it on as SIGINT.
#include "pack/inspect/stop_signals.h"

namespace koz::pack {

namespace {

// Written only by the handlers below; each constructor resets both, so a mark left by an earlier
// StopSignals does not carry over.
volatile sig_atomic_t caught_signal;
volatile sig_atomic_t broken_pipe;

void as_break(int signal_number) {
    // Noted before the raise, so the number can already be read through caught() once the SIGINT
    // path runs.
    caught_signal = signal_number;
    raise(SIGINT);
}

void note_broken_pipe(int) { broken_pipe = 1; }

}  // namespace

StopSignals::StopSignals(bool pipe_as_error) : pipe_as_error_(pipe_as_error) {
    caught_signal = 0;
    broken_pipe = 0;
    struct sigaction action {};
    action.sa_handler = as_break;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        sigaction(STOP_SIGNALS[i], nullptr, &previous_[i]);
        // Querying first keeps a signal that was ignored at start ignored, and fills previous_ for
        // every stop signal so the destructor can put each one back.
        if (previous_[i].sa_handler != SIG_IGN) sigaction(STOP_SIGNALS[i], &action, nullptr);
    }
    if (pipe_as_error_) {
        struct sigaction note {};
        note.sa_handler = note_broken_pipe;
        note.sa_flags = SA_RESTART;
        sigemptyset(&note.sa_mask);
        sigaction(SIGPIPE, &note, &previous_pipe_);
    }
}

StopSignals::~StopSignals() {
    if (pipe_as_error_) sigaction(SIGPIPE, &previous_pipe_, nullptr);
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i)
        sigaction(STOP_SIGNALS[i], &previous_[i], nullptr);
}

int StopSignals::caught() { return caught_signal; }

bool StopSignals::pipe_broken() { return broken_pipe != 0; }

}  // namespace koz::pack
