// signal_cleanup.cpp - the handler that unlinks the tracked temporaries and re-raises.
#include "pack/build/signal_cleanup.h"

#include <string.h>
#include <unistd.h>

namespace koz::pack {

namespace {

// Written before the slot is marked in use, read by the handler.
char temporary_paths[TEMPORARY_SLOTS][TEMPORARY_PATH_SIZE];
// track writes the path before setting the flag, so the handler only reads complete paths.
volatile sig_atomic_t temporary_in_use[TEMPORARY_SLOTS];

// Unlinks every slot in use, then ends the process as the signal itself would have.
void remove_temporaries_and_end(int signal_number) {
    for (int slot = 0; slot < TEMPORARY_SLOTS; ++slot)
        if (temporary_in_use[slot]) unlink(temporary_paths[slot]);
    // Restoring the default disposition makes the re-raised signal end the process. The signal
    // stays blocked while the handler runs, so it is delivered once the handler returns.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

SignalCleanup::SignalCleanup() {
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_end;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i) {
        sigaction(CLEANUP_SIGNALS[i], nullptr, &previous_[i]);
        // A signal the caller set to be ignored keeps that disposition. Its previous action is
        // still saved, so the destructor can restore it.
        if (previous_[i].sa_handler != SIG_IGN) sigaction(CLEANUP_SIGNALS[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // Saves the old SIGXFSZ action so the destructor can put it back.
    sigaction(SIGXFSZ, &ignore, &previous_size_);
}

SignalCleanup::~SignalCleanup() {
    sigaction(SIGXFSZ, &previous_size_, nullptr);
    for (size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i)
        sigaction(CLEANUP_SIGNALS[i], &previous_[i], nullptr);
    // Clearing the flags stops a later signal from unlinking files once this object is gone.
    for (int slot = 0; slot < TEMPORARY_SLOTS; ++slot) temporary_in_use[slot] = 0;
}

void SignalCleanup::track(int slot, const std::string& path) {
    // A path too long for the buffer is skipped, and the slot keeps its previous state.
    if (path.size() >= TEMPORARY_PATH_SIZE) return;
    // size() + 1 copies the terminating NUL that unlink needs.
    memcpy(temporary_paths[slot], path.c_str(), path.size() + 1);
    temporary_in_use[slot] = 1;
}

void SignalCleanup::forget(int slot) { temporary_in_use[slot] = 0; }

}  // namespace koz::pack
