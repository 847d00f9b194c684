// dos_time_test.cpp - DOS date and time words from local times, the clamp at both ends.
#include "pack/build/dos_time.h"

#include <gtest/gtest.h>

#include "koz_test_support.h"

namespace koz::pack {
namespace {

time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return mktime(&fields);
}

TEST(ClampedDosTimestamp, PacksLocalTimeAndClampsToTheDateWordsRange) {
    struct Case {
        int year, month, day, hour, minute, second;
        const char* expected;
    };
    const Case cases[] = {
        {2024, 1, 1, 0, 0, 0, "2024-01-01 00:00:00"},
        {1999, 12, 31, 23, 59, 59, "1999-12-31 23:59:58"},  // odd seconds round down
        {1980, 1, 1, 0, 0, 0, "1980-01-01 00:00:00"},
        {2107, 12, 31, 23, 59, 58, "2107-12-31 23:59:58"},
        {1979, 12, 31, 23, 59, 59, "1980-01-01 00:00:00"},  // before the first date word
        {1970, 1, 2, 0, 0, 0, "1980-01-01 00:00:00"},
        {2108, 1, 1, 0, 0, 0, "2107-12-31 23:59:58"},  // after the last one
        {2200, 6, 15, 12, 0, 0, "2107-12-31 23:59:58"},
    };
    for (const Case& c : cases) {
        const time_t when = local_time(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(format_dos_timestamp(clamped_dos_timestamp(when)), c.expected) << c.year;
    }
    EXPECT_EQ(clamped_dos_timestamp(local_time(1970, 1, 2, 0, 0, 0)), DOS_TIMESTAMP_MIN);
    EXPECT_EQ(clamped_dos_timestamp(local_time(2200, 1, 1, 0, 0, 0)), DOS_TIMESTAMP_MAX);
}

// The stub reads no environment, so the packer's DOS dates must not follow TZ either: they are
// local to /etc/localtime's zone, the one libc uses when TZ is unset.
TEST(ClampedDosTimestamp, FollowsTheMachinesZoneWhateverTzSays) {
    test::ScopedTz tz_setting(nullptr);
    const time_t summer = local_time(2021, 7, 15, 9, 20, 30);
    const time_t winter = local_time(2021, 1, 15, 9, 20, 30);
    for (const char* tz : {"Europe/Berlin", ":Asia/Tokyo", "EST5EDT", ""}) {
        tz_setting.set(tz);
        EXPECT_EQ(format_dos_timestamp(clamped_dos_timestamp(summer)), "2021-07-15 09:20:30") << tz;
        EXPECT_EQ(format_dos_timestamp(clamped_dos_timestamp(winter)), "2021-01-15 09:20:30") << tz;
    }
}

TEST(ClampedDosTimestamp, SaysWhenItClamps) {
    bool clamped = true;
    clamped_dos_timestamp(local_time(2001, 2, 3, 4, 5, 6), &clamped);
    EXPECT_FALSE(clamped);
    for (const time_t when : {local_time(1979, 12, 31, 23, 59, 59), local_time(2108, 1, 1, 0, 0, 0),
                              static_cast<time_t>(-5000000000LL)}) {
        clamped = false;
        clamped_dos_timestamp(when, &clamped);
        EXPECT_TRUE(clamped) << when;
    }
}

TEST(ClampedDosTimestamp, LaysTheFieldsOutAsTheDateAndTimeWords) {
    // 2001-02-03 04:05:06: date (21 << 9 | 2 << 5 | 3), time (4 << 11 | 5 << 5 | 3).
    const uint32_t packed = clamped_dos_timestamp(local_time(2001, 2, 3, 4, 5, 6));
    EXPECT_EQ(packed >> 16, 21u << 9 | 2u << 5 | 3u);
    EXPECT_EQ(packed & 0xFFFF, 4u << 11 | 5u << 5 | 3u);
}

}  // namespace
}  // namespace koz::pack
