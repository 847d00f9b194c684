// progress_line.h - the line kozpack keeps up to date on a terminal during long work: bytes
// done of the total, the rate and the time left, redrawn a few times a second and erased at
// the end.
//
// Hosted code (the packer). A shown ProgressLine owns one thread, which draws; the work adds
// the bytes it has done from any thread (add is lock-free), or the line asks a function of its
// own how far the work is, at each redraw, on its thread. The line is drawn at once, then at
// most every REDRAW_MS; with a carriage return, so it stays on one line, and padded to cover a
// longer line before it.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace koz::pack {

// Below this much data a progress line would only flicker.
constexpr uint64_t PROGRESS_MIN_BYTES = 16u << 20;
constexpr int REDRAW_MS = 250;

// Whether to show a line at all: on a terminal, not asked to be quiet, for long work.
bool progress_wanted(bool terminal, bool quiet, uint64_t total);

// The line's text, without the carriage return: "kozpack: 512.0 of 1073.7 MB, 47%, 61.2 MB/s,
// 0:09 left". Sizes in MB (10^6 bytes) or, from 10 GB of total on, GB; the rate and the time
// left only once a second has passed and something is done, the time left as "N s", "M:SS"
// or "H:MM:SS".
std::string progress_text(uint64_t done, uint64_t total, double seconds);

class ProgressLine {
public:
    // Shows nothing unless `shown`; see progress_wanted. With `sample`, the bytes done are what
    // it returns when the line is drawn (it must be safe to call from another thread), and
    // add is not used.
    ProgressLine(bool shown, uint64_t total, FILE* out = stderr,
                 std::function<uint64_t()> sample = {});
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    // Stops drawing and erases the line.
    ~ProgressLine();

    void add(uint64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }

    // Runs `write`, which prints lines of its own on the same terminal, with the line out of
    // the way: erased before, drawn again after. `write` flushes what it prints.
    void above(const std::function<void()>& write);

private:
    double seconds() const;
    void draw();
    void erase();
    void run();

    uint64_t total_;
    FILE* out_;
    std::function<uint64_t()> sample_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<uint64_t> done_{0};
    size_t drawn_width_ = 0;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread drawer_;
};

}  // namespace koz::pack
