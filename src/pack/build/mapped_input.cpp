// mapped_input.cpp - the mapping, and the SIGBUS handler that turns a cut file into zeros.
//
// Owns MAX_MAPPED_INPUTS module-level slots that the handler reads: a slot's range is
// written under a mutex by the threads, read lock-free by the handler (atomics only).
#include "pack/build/mapped_input.h"

#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace koz::pack {

namespace {

struct Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> changed{false};
};

Slot slots[MAX_MAPPED_INPUTS];
std::mutex slots_mutex;
bool slot_taken[MAX_MAPPED_INPUTS];  // under slots_mutex
uintptr_t page_size;
struct sigaction previous_bus;

void on_bus(int signal_number, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
        const uintptr_t begin = slot.begin.load(), end = slot.end.load();
        if (begin == 0 || at < begin || at >= end) continue;
        // Everything from this page on lies past the new end (or the file was replaced under
        // the mapping): one mapping of zeros for all of it, so that a file cut to nothing
        // costs one fault, not one per page.
        const uintptr_t page = at & ~(page_size - 1);
        if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            break;
        slot.changed.store(true);
        return;
    }
    // Not a cut input: the fault is someone else's, and so is what follows from it. Returning
    // with the earlier action in place runs the faulting access again under it.
    if (previous_bus.sa_flags & SA_SIGINFO) {
        previous_bus.sa_sigaction(signal_number, info, context);
        return;
    }
    sigaction(SIGBUS, &previous_bus, nullptr);
    if (previous_bus.sa_handler != SIG_DFL && previous_bus.sa_handler != SIG_IGN)
        previous_bus.sa_handler(signal_number);
}

void install_handler() {
    page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = on_bus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_bus);
}

}  // namespace

MappedInput::MappedInput(int fd, size_t size) : size_(size) {
    if (size == 0) return;
    static std::once_flag installed;
    std::call_once(installed, install_handler);
    {
        std::lock_guard<std::mutex> lock(slots_mutex);
        for (int i = 0; i < MAX_MAPPED_INPUTS && slot_ < 0; ++i)
            if (!slot_taken[i]) slot_ = i;
        if (slot_ >= 0) slot_taken[slot_] = true;
    }
    if (slot_ < 0) {
        errno = EMFILE;
        return;
    }
    void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) {
        const int failure = errno;
        std::lock_guard<std::mutex> lock(slots_mutex);
        slot_taken[slot_] = false;
        slot_ = -1;
        errno = failure;
        return;
    }
    data_ = static_cast<const uint8_t*>(at);
    madvise(at, size, MADV_SEQUENTIAL);
    Slot& slot = slots[slot_];
    slot.changed.store(false);
    slot.end.store(reinterpret_cast<uintptr_t>(at) + size);
    slot.begin.store(reinterpret_cast<uintptr_t>(at));
}

MappedInput::~MappedInput() {
    if (data_ == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(slots_mutex);
        slots[slot_].begin.store(0);
        slots[slot_].end.store(0);
        slot_taken[slot_] = false;
    }
    munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedInput::changed() const { return slot_ >= 0 && slots[slot_].changed.load(); }

void MappedInput::let_go_before(size_t position) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t end = std::min(position, size_) / page * page;
    if (end <= released_) return;
    madvise(const_cast<uint8_t*>(data_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

}  // namespace koz::pack
