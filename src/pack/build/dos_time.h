// dos_time.h - the DOS date and time words of a file's modification time, and back.
//
// Hosted code (the packer). Owns no memory. The words are local wall-clock time in the zone of
// /etc/localtime, whatever TZ says, converted by the host layer's own zone reader: the stub
// reads no environment, and packer and stub must agree on what a DOS date means. Times outside
// what the date word can hold are clamped.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>

namespace koz::pack {

// Earliest and latest moments the DOS date and time words can express: 1980-01-01 00:00:00
// and 2107-12-31 23:59:58 (seconds are stored halved).
constexpr uint32_t DOS_TIMESTAMP_MIN = (0u << 25 | 1u << 21 | 1u << 16) | 0u;
constexpr uint32_t DOS_TIMESTAMP_MAX =
    (127u << 25 | 12u << 21 | 31u << 16) | (23u << 11 | 59u << 5 | 29u);

// Packs `when` in the local time zone: the high half the date word, the low half the time
// word. Odd seconds round down, as the time word holds seconds / 2. `clamped`, when given, says
// whether the date fell outside 1980..2107 and was moved to the nearest end.
uint32_t clamped_dos_timestamp(int64_t when, bool* clamped = nullptr);

// "YYYY-MM-DD HH:MM:SS.NNNNNNNNN +HHMM" for an exact time, in the same local zone.
std::string format_exact_time(int64_t seconds, uint32_t nanoseconds);
// "YYYY-MM-DDTHH:MM:SS.NNNNNNNNNZ": the same time in UTC, ISO 8601, for scripts.
std::string iso_exact_time(int64_t seconds, uint32_t nanoseconds);

// "YYYY-MM-DD HH:MM:SS" for a packed timestamp, for listings.
std::string format_dos_timestamp(uint32_t timestamp);

}  // namespace koz::pack
