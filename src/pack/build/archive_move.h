// archive_move.h - putting the archive where the stub's scan will find it.
//
// Hosted code (the packer). Owns one copy buffer of 1 MB while it runs. The stub takes the
// first offset that passes its header tests; the stub's own tail could pass them, so the
// archive goes to the first offset the scan really finds, into a second temporary file when
// that is not where it was written.
#pragma once

#include <stdint.h>

#include <string>

#include "pack/build/archive_sink.h"
#include "pack/build/create.h"
#include "pack/build/temporary_output.h"

namespace koz::pack {

// Rewrites `from` (archive at `old_offset`, `archive_size` bytes) into `to`: `stub` padded
// with zeros to `new_offset`, then the archive. False on a read or write error (errno set).
bool move_archive(int from, int to, const Bytes& stub, int32_t old_offset, int32_t new_offset,
                  uint64_t archive_size);

// Checks the archive written at `offset` in `file` behind `stub`; when the scan would find it
// elsewhere, moves it to the first offset that works and updates `offset`. False with a
// one-line `error` when no offset before 9000 works or the move fails.
bool place_archive(TemporaryOutput& file, const Bytes& stub, const ArchiveSink& sink,
                   const CreateOptions& options, int32_t& offset, std::string& error);

}  // namespace koz::pack
