// pack_queue.cpp - one lock and one condition for both sides.
#include "pack/build/pack_queue.h"

namespace koz::pack {

bool PackQueue::take(size_t& index) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] {
        // Short-circuit order matters: entries_[next_] is read only after next_ >= entries_.size()
        // has failed. next_ == written_ means every taken entry is written and the writer waits
        // for this one, so it goes whatever its size.
        return stop_ || next_ >= entries_.size() || next_ == written_ ||
               pending_ + entries_[next_].size <= AHEAD_BYTES;
    });
    if (stop_ || next_ >= entries_.size()) return false;
    index = next_++;
    pending_ += entries_[index].size;
    return true;
}

void PackQueue::put(size_t index, PackedEntry&& packed) {
    // ready is set before the move, so the slot arrives already marked for the predicate in
    // wait_for.
    packed.ready = true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        slots_[index] = std::move(packed);
    }
    changed_.notify_all();
}

PackedEntry PackQueue::wait_for(size_t index) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return slots_[index].ready; });
    // Moving out leaves the slot's buffers empty, so each packed entry's bytes are held only until
    // the writer takes them.
    return std::move(slots_[index]);
}

void PackQueue::written(size_t index, bool ok) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Releasing this entry's bytes may let a blocked take() proceed, so every waiter is woken
        // after the lock is dropped.
        written_ = index + 1;
        pending_ -= entries_[index].size;
        if (!ok) stop_ = true;
    }
    changed_.notify_all();
}

}  // namespace koz::pack
