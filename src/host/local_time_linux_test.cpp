// local_time_linux_test.cpp - the zone file reader and the calendar against libc.
//
// Zone files are written here, so that the conversion is checked on a zone with daylight
// saving time whatever the machine's own zone is, and against libc reading the very same file;
// malformed ones must read as UTC.
#include "host/local_time_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace koz {
namespace {

// Seconds since the epoch of the local wall-clock time `local_seconds` (counted as if it were
// UTC) in the zone of the TZif file at `zone_path`, read as the host reads a zone: at most
// ZONE_BUFFER_SIZE bytes, a failed read counting as none.
int64_t local_to_utc(int64_t local_seconds, const char* zone_path) {
    std::vector<uint8_t> zone(ZONE_BUFFER_SIZE);
    long size = 0;
    const int fd = open(zone_path, O_RDONLY);
    if (fd >= 0) {
        size = read(fd, zone.data(), zone.size());
        close(fd);
    }
    return local_seconds - zone_offset(zone.data(), size, local_seconds, false);
}

// A zone file written here, so that the conversion is checked on a zone with daylight saving
// time whatever the machine's own zone is, and against libc reading the very same file.
class ZoneFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/koz_zone_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
        ASSERT_EQ(chdir(folder_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old_cwd_), 0);
        ASSERT_EQ(system(("rm -rf " + folder_).c_str()), 0);
    }

    struct Transition {
        int64_t at;
        uint8_t type;
    };
    static void put32(std::string& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
    }
    static void put64(std::string& out, int64_t value) {
        put32(out, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
        put32(out, static_cast<uint32_t>(value));
    }
    // CET (+1 h, type 0) and CEST (+2 h, type 1), changing at 01:00 UTC on the last Sundays of
    // March and October, 1981 to 2037, as central Europe does.
    static std::vector<Transition> central_european_transitions() {
        std::vector<Transition> transitions;
        for (int year = 1981; year <= 2037; ++year) {
            for (int month : {3, 10}) {
                struct tm day {};
                day.tm_year = year - 1900;
                day.tm_mon = month - 1;
                day.tm_mday = 31;
                day.tm_hour = 1;
                time_t at = timegm(&day);
                struct tm weekday {};
                gmtime_r(&at, &weekday);
                transitions.push_back({at - weekday.tm_wday * 86400, month == 3 ? uint8_t{1}
                                                                                : uint8_t{0}});
            }
        }
        return transitions;
    }
    // One data block of a TZif file: header, transitions, types and their names.
    static std::string block(char version, const std::vector<Transition>& transitions,
                             bool wide) {
        std::string out = "TZif";
        out += version;
        out.append(15, '\0');
        static const char names[] = "CET\0CEST";
        for (uint32_t count : {0u, 0u, 0u, static_cast<uint32_t>(transitions.size()), 2u,
                               static_cast<uint32_t>(sizeof names)})
            put32(out, count);
        for (const Transition& t : transitions) wide ? put64(out, t.at) : put32(out, t.at);
        for (const Transition& t : transitions) out += static_cast<char>(t.type);
        put32(out, 3600), out += '\0', out += '\0';
        put32(out, 7200), out += '\1', out += '\4';
        out.append(names, sizeof names);
        return out;
    }
    std::string write_zone(const char* name, const std::string& content) {
        std::ofstream(name, std::ios::binary) << content;
        return folder_ + "/" + name;
    }

    std::string folder_;
    char old_cwd_[4096];
    // Every wall-clock time listed must come back from local_to_utc as an instant that libc,
    // reading the same zone file, shows as that wall-clock time; and utc_to_local, kozpack's
    // way there, must give that wall-clock time back for the instant.
    static void expect_libc_agrees(const std::string& zone) {
        const char* saved_tz = getenv("TZ");
        std::string saved = saved_tz ? saved_tz : "";
        setenv("TZ", zone.c_str(), 1);
        tzset();
        struct Case {
            int year, month, day, hour, minute, second;
        } cases[] = {
            {1985, 1, 10, 12, 0, 0},    // winter
            {1985, 7, 10, 12, 0, 0},    // summer
            {2024, 3, 31, 1, 59, 58},   // just before clocks go forward at 02:00
            {2024, 3, 31, 3, 0, 0},     // just after
            {2024, 10, 27, 1, 59, 58},  // an hour before clocks go back at 03:00
            {2024, 10, 27, 3, 0, 0},    // just after
            {2024, 12, 31, 23, 59, 58}, // winter
            {2037, 8, 1, 0, 30, 0},     // the last summer in the file
        };
        for (const Case& c : cases) {
            struct tm wall {};
            wall.tm_year = c.year - 1900;
            wall.tm_mon = c.month - 1;
            wall.tm_mday = c.day;
            wall.tm_hour = c.hour;
            wall.tm_min = c.minute;
            wall.tm_sec = c.second;
            const int64_t local = timegm(&wall);
            time_t utc = static_cast<time_t>(local_to_utc(local, zone.c_str()));
            EXPECT_EQ(utc_to_local(utc, zone.c_str()), local) << c.year << "-" << c.month;
            struct tm shown {};
            ASSERT_NE(localtime_r(&utc, &shown), nullptr);
            EXPECT_EQ(shown.tm_year, wall.tm_year) << c.year << "-" << c.month << "-" << c.day;
            EXPECT_EQ(shown.tm_mon, wall.tm_mon) << c.year << "-" << c.month << "-" << c.day;
            EXPECT_EQ(shown.tm_mday, wall.tm_mday) << c.year << "-" << c.month << "-" << c.day;
            EXPECT_EQ(shown.tm_hour, wall.tm_hour) << c.year << "-" << c.month << "-" << c.day;
            EXPECT_EQ(shown.tm_min, wall.tm_min);
            EXPECT_EQ(shown.tm_sec, wall.tm_sec);
        }
        if (saved_tz)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

TEST_F(ZoneFileTest, Version2FileUsesItsWideBlock) {
    std::vector<Transition> transitions = central_european_transitions();
    // The 32-bit block is left empty: only the 64-bit one can give the right answers.
    std::string zone = block('2', {}, false) + block('2', transitions, true) +
                       "\nCET-1CEST,M3.5.0,M10.5.0/3\n";
    expect_libc_agrees(write_zone("v2", zone));
    // 2024-07-01 12:00 local summer time is 10:00 UTC.
    EXPECT_EQ(local_to_utc(1719835200, (folder_ + "/v2").c_str()), 1719835200 - 7200);
}

TEST_F(ZoneFileTest, Version1FileUsesItsNarrowBlock) {
    expect_libc_agrees(write_zone("v1", block('\0', central_european_transitions(), false)));
}

TEST_F(ZoneFileTest, MissingOrMalformedZoneCountsAsUtc) {
    const int64_t summer_noon = 1719835200;
    std::string good = block('2', {}, false) + block('2', central_european_transitions(), true);
    std::string bad_magic = good;
    bad_magic[0] = 'X';
    std::string huge_count = good;
    huge_count[32] = '\x7f';   // far more transitions than the file holds
    // A zone file larger than the buffer: its first block alone does not fit.
    std::vector<Transition> many(ZONE_BUFFER_SIZE / 5 + 1);
    for (size_t i = 0; i < many.size(); ++i) many[i] = {static_cast<int64_t>(i), 0};
    std::string oversized =
        block('2', many, false) + block('2', central_european_transitions(), true);
    const std::string zones[] = {
        folder_ + "/missing",
        folder_,   // a directory: the read fails
        write_zone("empty", ""),
        write_zone("bad_magic", bad_magic),
        write_zone("truncated", good.substr(0, good.size() / 2)),
        write_zone("huge_count", huge_count),
        write_zone("oversized", oversized),
    };
    for (const std::string& zone : zones) {
        EXPECT_EQ(local_to_utc(summer_noon, zone.c_str()), summer_noon) << zone;
        EXPECT_EQ(utc_to_local(summer_noon, zone.c_str()), summer_noon) << zone;
    }
    EXPECT_EQ(local_to_utc(summer_noon, write_zone("good", good).c_str()), summer_noon - 7200);
}

}  // namespace
}  // namespace koz
