// progress_line.h - the line create keeps up to date on a terminal while it writes.
//
// Hosted code (the packer). Owns nothing but its counters; writes to the stream it is given.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <chrono>

namespace koz::pack {

// Below this much data a progress line would only flicker.
constexpr uint64_t PROGRESS_MIN_BYTES = 16u << 20;

class Progress {
public:
    // Shows nothing unless `enabled` and `total` is at least PROGRESS_MIN_BYTES.
    Progress(bool enabled, uint64_t total, FILE* out = stderr);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Erases the line, if one was shown.
    ~Progress();
    // Counts `bytes` more done and redraws the line at most every 200 ms, and at the end.
    void advance(uint64_t bytes);

private:
    bool enabled_;
    uint64_t total_;
    FILE* out_;
    uint64_t done_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace koz::pack
