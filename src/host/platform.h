// platform.h - which build of the core this is: the compact one for DOS, the fast one elsewhere.
//
// The DOS stub must stay small; other hosts may spend bytes on speed. Every such choice is
// made at compile time by this one switch, in the same source files.
#pragma once

#if defined(KOZ_DOS)
#define KOZ_FAST_PATHS 0
#else
#define KOZ_FAST_PATHS 1
#endif
