// platform.h - which build of the core this is: one switch per concern, set at compile time.
//
// KOZ_DOS (given by the DOS build) is the host: DOS's calls, names and limits in place of
// Linux's. KOZ_FAST_PATHS is speed: where a core file has a faster, larger path it takes it;
// the DOS program must stay small and takes the compact one. KOZ_UNIX_META is the tagged Unix
// header (mode, exact time, owner): read and applied, or passed over like any other extended
// header. Both follow the host unless the build sets them, and a file chooses by the switch of
// its concern, never by another's.
#pragma once

#if !defined(KOZ_FAST_PATHS)
#if defined(KOZ_DOS)
#define KOZ_FAST_PATHS 0
#else
#define KOZ_FAST_PATHS 1
#endif
#endif

#if !defined(KOZ_UNIX_META)
#if defined(KOZ_DOS)
#define KOZ_UNIX_META 0
#else
#define KOZ_UNIX_META 1
#endif
#endif
