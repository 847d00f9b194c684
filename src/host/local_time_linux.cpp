// local_time_linux.cpp - DOS dates and local wall-clock time against UTC, through a TZif file.
//
// DOS date and time words are local wall-clock time; Linux times are UTC. The zone is the
// machine's (/etc/localtime), read into zone_buffer at the first date set and kept there, not
// read again for every file. Owns zone_buffer (ZONE_BUFFER_SIZE, 8192 bytes) and the size and
// mark of the machine's zone in it: three variables, as one record of them made the stub 11
// bytes larger (measured). Raw system calls, like the rest of the host, so that the
// freestanding stub and the hosted packer share it.
#include "host/local_time_linux.h"

#include "host/syscall_linux.h"

namespace koz {

namespace {

constexpr int SECONDS_PER_DAY = 86400;

uint8_t zone_buffer[ZONE_BUFFER_SIZE];   // the zone file last read
bool machine_zone_loaded;                // zone_buffer holds the machine's zone
long machine_zone_size;                  // its size, or 0 or less when it could not be read

// Built into every use: a load and a byte swap take fewer bytes than a call.
[[gnu::always_inline]] inline uint32_t read_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

}  // namespace

int32_t zone_offset(const uint8_t* zone, long size, int64_t when, bool when_is_utc) {
    const uint8_t* header = zone;
    uint32_t time_size = 4;
    long left = size;   // bytes from header to the end of the image
    for (;;) {
        if (left < 44 || read_be32(header) != 0x545A6966) return 0;  // "TZif"
        uint64_t leap_count = read_be32(header + 28);
        uint64_t time_count = read_be32(header + 32);
        uint64_t type_count = read_be32(header + 36);
        const uint8_t* data = header + 44;
        uint64_t block = time_count * (time_size + 1) + type_count * 6 + read_be32(header + 40) +
                         leap_count * (time_size + 4) + read_be32(header + 24) +
                         read_be32(header + 20);
        if (block > static_cast<uint64_t>(left - 44) || type_count == 0) return 0;
        if (time_size == 4 && header[4] >= '2') {
            header = data + block;
            left -= 44 + static_cast<long>(block);
            time_size = 8;
            continue;
        }
        const uint8_t* type_indices = data + time_count * time_size;
        const uint8_t* types = type_indices + time_count;   // 6 bytes each, the offset first
        int32_t offset = static_cast<int32_t>(read_be32(types));
        for (uint32_t i = 0; i < time_count; ++i) {
            const uint8_t* at = data + i * time_size;
            int64_t transition;
            if (time_size == 8) {
                // One load and one byte swap (this file is for x86-64, little-endian).
                uint64_t wide;
                __builtin_memcpy(&wide, at, sizeof wide);
                transition = static_cast<int64_t>(__builtin_bswap64(wide));
            } else {
                transition = static_cast<int32_t>(read_be32(at));
            }
            if (transition + (when_is_utc ? 0 : offset) > when) break;
            if (type_indices[i] >= type_count) return 0;
            offset = static_cast<int32_t>(read_be32(types + type_indices[i] * 6));
        }
        return offset;
    }
}

// Reads the TZif file at zone_path into zone_buffer; its size, or 0 or less when it cannot
// be read.
static long read_zone(const char* zone_path) {
    long size = 0;
    long handle = sys::syscall3(sys::SYS_OPEN, reinterpret_cast<long>(zone_path), 0, 0);
    if (handle >= 0) {
        size = sys::syscall3(sys::SYS_READ, handle, reinterpret_cast<long>(zone_buffer),
                             ZONE_BUFFER_SIZE);
        sys::syscall1(sys::SYS_CLOSE, handle);
    }
    return size;
}

// Days from 1970-01-01 to a DOS date (years 1980 to 2107, where every fourth year is a leap year
// but 2100). Years counted from March put the leap day at the end of a year, so that the days
// before a month follow one formula; year 0 of that count starts on 1968-03-01, 671 days before
// the epoch, and a leap day ends every year 3 (mod 4) of it.
static int32_t days_from_date(uint16_t date) {
    uint32_t month = date >> 5 & 15;
    uint32_t years = (date >> 9) + 12 - (month <= 2);
    uint32_t months = month > 2 ? month - 3 : month + 9;
    return static_cast<int32_t>(years * 365 + years / 4 - (years >= 132) + (153 * months + 2) / 5 +
                                (date & 31)) - 672;
}

int64_t utc_of_dos_date_time(uint16_t time, uint16_t date) {
    int64_t local = static_cast<int64_t>(days_from_date(date)) * SECONDS_PER_DAY +
                    (time >> 11) * 3600 + (time >> 5 & 63) * 60 + (time & 31) * 2;
    if (!machine_zone_loaded) {
        machine_zone_size = read_zone(LOCAL_ZONE_FILE);
        machine_zone_loaded = true;
    }
    return local - zone_offset(zone_buffer, machine_zone_size, local, false);
}

int64_t utc_to_local(int64_t utc, const char* zone_path) {
    machine_zone_loaded = false;   // the buffer no longer holds the machine's zone
    long size = read_zone(zone_path);
    return utc + zone_offset(zone_buffer, size, utc, true);
}

}  // namespace koz
