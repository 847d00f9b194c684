// dos_time.cpp - packing modification times into DOS date and time words (see dos_time.h).
#include "pack/build/dos_time.h"

#include <stdio.h>

namespace koz::pack {

uint32_t clamped_dos_timestamp(time_t when) {
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) return DOS_TIMESTAMP_MIN;
    const int year = local.tm_year + 1900;
    if (year < 1980) return DOS_TIMESTAMP_MIN;
    if (year > 2107) return DOS_TIMESTAMP_MAX;
    // A leap second (tm_sec 60) still has to fit the 5-bit halved seconds field.
    const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    const uint32_t date =
        static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    const uint32_t time =
        static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | seconds / 2);
    return date << 16 | time;
}

std::string format_dos_timestamp(uint32_t timestamp) {
    const uint32_t date = timestamp >> 16;
    const uint32_t time = timestamp & 0xFFFF;
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9),
             (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

}  // namespace koz::pack
