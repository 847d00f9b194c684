// dos_time.cpp - packing modification times into DOS date and time words (see dos_time.h).
#include "pack/build/dos_time.h"

#include <stdio.h>

#include "host/local_time_linux.h"

namespace koz::pack {

namespace {

// The fields of a wall-clock time counted as if it were UTC; false when the year is beyond
// what struct tm holds.
bool fields_of(int64_t local, struct tm& fields) {
    // Reinterpreting the local wall-clock seconds as UTC lets gmtime_r split them into fields
    // without applying a zone a second time; gmtime_r returns null when the year overflows struct
    // tm.
    const time_t as_utc = static_cast<time_t>(local);
    return gmtime_r(&as_utc, &fields) != nullptr;
}

}  // namespace

uint32_t clamped_dos_timestamp(int64_t when, bool* clamped) {
    if (clamped != nullptr) *clamped = false;
    struct tm local {};
    // utc_to_local turns `when` into wall-clock seconds of the zone read from LOCAL_ZONE_FILE, so
    // TZ has no say; fields_of then splits those seconds into fields.
    const bool known = fields_of(utc_to_local(when, LOCAL_ZONE_FILE), local);
    const int year = local.tm_year + 1900;
    // A year of 1979 gives DOS_TIMESTAMP_MIN and 2108 gives DOS_TIMESTAMP_MAX; fields that could
    // not be computed also fall to the minimum.
    if (!known || year < 1980 || year > 2107) {
        if (clamped != nullptr) *clamped = true;
        return known && year > 2107 ? DOS_TIMESTAMP_MAX : DOS_TIMESTAMP_MIN;
    }
    // A leap second (tm_sec 60) still has to fit the 5-bit halved seconds field.
    const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    // The date word holds years since 1980 in bits 9-15, month 1-12 in bits 5-8 and day in bits
    // 0-4, so 2024-01-01 gives 44 << 9 | 1 << 5 | 1 = 22561.
    const uint32_t date =
        static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    // Seconds are halved into bits 0-4, so 23:59:59 packs as 29 and reads back as 23:59:58.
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

std::string format_exact_time(int64_t seconds, uint32_t nanoseconds) {
    const int64_t local = utc_to_local(seconds, LOCAL_ZONE_FILE);
    struct tm fields {};
    if (!fields_of(local, fields)) return std::to_string(seconds) + " s";
    // The offset from UTC is in minutes: a local time 3600 seconds ahead gives 60, shown as +0100,
    // and one 18000 seconds behind gives -300, shown as -0500.
    const int64_t offset = (local - seconds) / 60;
    const int64_t size = offset < 0 ? -offset : offset;
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%09u %c%02d%02d",
             fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
             fields.tm_min, fields.tm_sec, nanoseconds, offset < 0 ? '-' : '+',
             static_cast<int>(size / 60), static_cast<int>(size % 60));
    return text;
}

std::string iso_exact_time(int64_t seconds, uint32_t nanoseconds) {
    struct tm fields {};
    if (!fields_of(seconds, fields)) return std::to_string(seconds) + " s";
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09uZ", fields.tm_year + 1900,
             fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
             nanoseconds);
    return text;
}

}  // namespace koz::pack
