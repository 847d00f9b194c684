// progress_line.cpp - "kozpack: X of Y MB, R MB/s" redrawn with a carriage return.
#include "pack/build/progress_line.h"

namespace koz::pack {

Progress::Progress(bool enabled, uint64_t total, FILE* out)
    : enabled_(enabled && total >= PROGRESS_MIN_BYTES),
      total_(total),
      out_(out),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void Progress::advance(uint64_t bytes) {
    done_ += bytes;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(200) && done_ < total_) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? done_ / seconds / 1e6 : 0.0;
    fprintf(out_, "\rkozpack: %.1f of %.1f MB, %.1f MB/s   ", done_ / 1e6, total_ / 1e6, rate);
    fflush(out_);
    shown_ = true;
}

Progress::~Progress() {
    if (shown_) fprintf(out_, "\r%60s\r", "");
}

}  // namespace koz::pack
