// archive_move.cpp - choose the offset the stub's scan agrees with; copy the archive there.
#include "pack/build/archive_move.h"

#include <unistd.h>

#include <algorithm>

#include "pack/build/placement.h"
#include "pack/build/streamed_entry.h"

namespace koz::pack {

// Writes `stub` padded with zeros out to `new_offset`, then copies `archive_size` bytes starting
// at `old_offset` in `from`, one 1 MB buffer at a time. Because pread takes an explicit position,
// the read offset of `from` is never moved, and each chunk starts at old_offset + done.
bool move_archive(int from, int to, const Bytes& stub, int32_t old_offset, int32_t new_offset,
                  uint64_t archive_size) {
    Bytes prefix = stub;
    prefix.resize(static_cast<size_t>(new_offset), 0);
    if (!write_all(to, prefix.data(), prefix.size())) return false;
    Bytes buffer(1 << 20);
    uint64_t done = 0;
    while (done < archive_size) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(buffer.size(), archive_size - done));
        const ssize_t got = pread(from, buffer.data(), want, static_cast<off_t>(old_offset + done));
        // A zero return means `from` ended before `archive_size` bytes were read, and that counts
        // as a failure. A short positive read only writes what arrived, and the loop asks again
        // for the rest.
        if (got <= 0) return false;
        if (!write_all(to, buffer.data(), static_cast<size_t>(got))) return false;
        done += static_cast<uint64_t>(got);
    }
    return true;
}

// Asks the scan which offset it would settle on, given the stub and the archive head kept by the
// sink. An offset equal to the current one leaves the file alone. Any other offset is copied into
// a second temporary output.
bool place_archive(TemporaryOutput& file, const Bytes& stub, const ArchiveSink& sink,
                   const CreateOptions& options, int32_t& offset, std::string& error) {
    const int32_t chosen = choose_archive_offset(stub, sink.head().data(), sink.written());
    if (chosen < 0) {
        error = "no offset from 5000 to 8999 lets the stub find the archive behind stub " +
                options.stub_path;
        return false;
    }
    if (chosen == offset) return true;
    TemporaryOutput moved;
    if (!moved.create(options.output, 1, error)) return false;
    if (!move_archive(file.fd(), moved.fd(), stub, offset, chosen, sink.written())) {
        error = describe_errno("cannot write", options.output);
        return false;
    }
    // The moved copy is handed to `file`, and `offset` is updated, only after the whole copy has
    // succeeded. A failed move therefore leaves `file` and `offset` as they were.
    file.take(moved);
    offset = chosen;
    return true;
}

}  // namespace koz::pack
