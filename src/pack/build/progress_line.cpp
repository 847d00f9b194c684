// progress_line.cpp - the text of the line, and the thread that redraws it.
#include "pack/build/progress_line.h"

#include <chrono>

namespace koz::pack {

namespace {

// Formats with one decimal, rounding: 1073741824 bytes / 1e6 gives "1073.7".
std::string fixed(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Picks the shortest form: 11 gives "11 s", 99 gives "1:39", 99999 gives "27:46:39" (27 hours, 46
// minutes, 39 seconds).
std::string duration(uint64_t seconds) {
    char text[32];
    if (seconds < 60)
        snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>(seconds));
    else if (seconds < 3600)
        snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                 static_cast<unsigned long long>(seconds % 60));
    else
        snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                 static_cast<unsigned long long>(seconds / 3600),
                 static_cast<unsigned long long>(seconds / 60 % 60),
                 static_cast<unsigned long long>(seconds % 60));
    return text;
}

}  // namespace

bool progress_wanted(bool terminal, bool quiet, uint64_t total) {
    return terminal && !quiet && total >= PROGRESS_MIN_BYTES;
}

std::string progress_text(uint64_t done, uint64_t total, double seconds) {
    // Clamping keeps the percentage at most 100, and keeps the unsigned total - done below from
    // wrapping.
    if (done > total) done = total;
    // Sizes switch to GB from 10^10 bytes of total on, so 100000000000 shows as "100.0 GB".
    const bool giga = total >= 10'000'000'000ull;
    const double unit = giga ? 1e9 : 1e6;
    std::string text = "kozpack: " + fixed(done / unit) + " of " + fixed(total / unit) +
                       (giga ? " GB, " : " MB, ") +
                       std::to_string(total == 0 ? 100 : done * 100 / total) + "%";
    // Before a second has passed the rate is not yet meaningful. With nothing done the rate would
    // be zero, and the time left would divide by it.
    if (seconds < 1 || done == 0) return text;
    const double rate = done / seconds;
    text += ", " + fixed(rate / 1e6) + " MB/s";
    if (done < total)
        text += ", " + duration(static_cast<uint64_t>((total - done) / rate + 0.5)) + " left";
    return text;
}

ProgressLine::ProgressLine(bool shown, uint64_t total, FILE* out,
                           std::function<uint64_t()> sample)
    : total_(total), out_(out), sample_(std::move(sample)) {
    // The thread is started in the body, so every member it reads is already set up.
    if (shown) drawer_ = std::thread([this] { run(); });
}

ProgressLine::~ProgressLine() {
    // Without a drawer thread nothing was ever drawn, so there is nothing to stop or erase.
    if (!drawer_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Setting stop_ under the lock means the waiting predicate in run cannot miss it.
        stop_ = true;
    }
    wake_.notify_all();
    // Joining before erasing ensures the drawer cannot redraw the line after it is blanked.
    drawer_.join();
    erase();
}

void ProgressLine::above(const std::function<void()>& write) {
    if (!drawer_.joinable()) {
        write();
        return;
    }
    // Holding the lock keeps the drawer from redrawing between the erase and the caller's own
    // output.
    std::lock_guard<std::mutex> guard(lock_);
    erase();
    write();
    draw();
}

double ProgressLine::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressLine::erase() {
    if (drawn_width_ == 0) return;
    // Spaces cover the widest text drawn so far, then the cursor returns to column 0 for whatever
    // follows.
    fprintf(out_, "\r%*s\r", static_cast<int>(drawn_width_), "");
    fflush(out_);
    drawn_width_ = 0;
}

void ProgressLine::draw() {
    const uint64_t done = sample_ ? sample_() : done_.load(std::memory_order_relaxed);
    const std::string text = progress_text(done, total_, seconds());
    // Blanks over what is left of a longer line before.
    const size_t pad = drawn_width_ > text.size() ? drawn_width_ - text.size() : 0;
    fprintf(out_, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
    fflush(out_);
    // Keeps the widest width, so a later erase or redraw covers every character ever shown.
    drawn_width_ = std::max(drawn_width_, text.size());
}

void ProgressLine::run() {
    // The lock is held while drawing; wait_for releases it between redraws so above and the
    // destructor can take it.
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        draw();
        // Returns true only once stop_ is set; a spurious wake-up is rechecked and just waits
        // again.
        if (wake_.wait_for(guard, std::chrono::milliseconds(REDRAW_MS), [this] { return stop_; }))
            return;
    }
}

}  // namespace koz::pack
