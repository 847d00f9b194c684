// crc32.h - the reflected CRC-32 (polynomial 0xEDB88320) behind every integrity test.
//
// Owns the lookup tables (built once at start, static) and running_crc, the single
// accumulator shared by header and data checks. Callers set running_crc to 0xFFFFFFFF before
// the first byte; a stored CRC matches when it equals ~running_crc.
#pragma once

#include <stdint.h>

namespace koz {

extern uint32_t crc32_table[256];
// The module's run state is this accumulator alone; the tables are the same for every run and
// may be in use by the packer's threads, so a reset leaves them.
extern uint32_t running_crc;

inline void reset_running_crc() { running_crc = 0; }

void crc32_make_table();
void crc32_update(const uint8_t* buffer, uint16_t count);

// The same fold on an accumulator of the caller's; reads only the tables, so the packer may
// call it from several threads once crc32_make_table has run.
uint32_t crc32_extend(uint32_t accumulator, const uint8_t* buffer, uint16_t count);

}  // namespace koz
