// embedded_stubs.h - the extractor stubs built together with kozpack, carried in its binary.
//
// The table is generated at build time from the stub files (cmake/embed_stubs.cmake), so an
// installed, copied or moved kozpack works without any file beside it. Read-only data only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace koz::pack {

struct EmbeddedStub {
    const char* name;     // the stub's file name in the build and where it is installed
    const uint8_t* data;
    size_t size;
};

extern const EmbeddedStub EMBEDDED_STUBS[];
extern const size_t EMBEDDED_STUB_COUNT;

// The stub of that file name, or null.
inline const EmbeddedStub* find_embedded_stub(const std::string& name) {
    for (size_t i = 0; i < EMBEDDED_STUB_COUNT; ++i)
        if (name == EMBEDDED_STUBS[i].name) return &EMBEDDED_STUBS[i];
    return nullptr;
}

}  // namespace koz::pack
