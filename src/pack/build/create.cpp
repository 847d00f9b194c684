// create.cpp - the create command: entries in, archive or self-extracting file out.
//
// Memory: each file below STREAM_FROM_BYTES is read whole and compressed in memory; a larger
// one is packed through a mapping with its stream in a temporary file (streamed_entry.h), in a
// few MB whatever its size. The workers run at most AHEAD_BYTES ahead of the writer
// (pack_queue.h); plus one SCAN_READ_LIMIT copy of the archive's head (archive_sink.h), and
// the two temporary-path slots that a signal handler reads (signal_cleanup.h). The output is
// written to a temporary file beside the target and renamed over it only when everything, the
// placement check included, has succeeded. Relies on callers to run one create at a time per
// process.
#include "pack/build/create.h"

#include <algorithm>
#include <thread>

#include "base/format.h"
#include "pack/build/archive_move.h"
#include "pack/build/archive_sink.h"
#include "pack/build/archive_writer.h"
#include "pack/build/create_checks.h"
#include "pack/build/file_tree.h"
#include "pack/build/pack_queue.h"
#include "pack/build/packed_entry.h"
#include "pack/build/progress_line.h"
#include "pack/build/signal_cleanup.h"
#include "pack/build/temporary_output.h"

namespace koz::pack {

namespace {

bool read_stub(const CreateOptions& options, Bytes& stub, std::string& error) {
    stub = options.stub_data;
    if (stub.empty() && !read_whole_file(options.stub_path, stub, error)) {
        error = "stub: " + error;
        return false;
    }
    if (stub.size() >= static_cast<size_t>(ARCHIVE_SCAN_END)) {
        error = "stub " + options.stub_path + " is " + std::to_string(stub.size()) +
                " bytes; the archive must start by offset 8999";
        return false;
    }
    return true;
}

bool write_packed(const SourceEntry& source, const PackedEntry& packed, ArchiveSink& sink,
                  const CreateOptions& options, std::string& error) {
    if (!packed.error.empty()) {
        error = packed.error;
        return false;
    }
    ArchiveWriter writer;
    writer.add_header(header_for(source, packed, options.dos_only));
    if (!sink.put(writer.bytes())) {
        error = describe_errno("cannot write", options.output);
        return false;
    }
    if (packed.streamed.empty()) {
        if (sink.put(packed.data)) return true;
        error = describe_errno("cannot write", options.output);
        return false;
    }
    bool put = true;
    const bool copied = packed.streamed.copy(
        [&](const uint8_t* bytes, size_t size) { return put = sink.put(bytes, size); });
    // A large stored file is copied from the file itself only now, long after its CRC.
    const bool from_source = packed.method == METHOD_STORED;
    if (from_source && put && !unchanged_since_walk(packed.streamed.fd(), source, error))
        return false;
    if (!copied) {
        error = put && from_source ? describe_errno("cannot read", source.path)
                                   : describe_errno("cannot write", options.output);
        return false;
    }
    return true;
}

void list_entry(const SourceEntry& entry, FILE* out) {
    if (entry.long_name.empty())
        fprintf(out, "%s\n", entry.name.c_str());
    else
        fprintf(out, "%s -> %s\n", entry.long_name.c_str(), entry.name.c_str());
}

// Compresses the entries on worker threads and writes them, in order, behind the main header.
bool write_entries(const std::vector<SourceEntry>& entries, const CreateOptions& options,
                   ArchiveSink& sink, uint64_t total_bytes, std::string& error) {
    PackQueue queue(entries);
    // A large file's stream waits beside the output, on the disk that will hold it anyway.
    const std::string spill_dir = options.output.substr(0, options.output.rfind('/') + 1);
    // Counts the bytes the workers have read and packed: the writer only copies them.
    ProgressLine progress(progress_wanted(options.progress, false, total_bytes), total_bytes);
    auto worker = [&] {
        for (size_t index; queue.take(index);) {
            PackedEntry packed;
            pack_entry(entries[index], options.level, spill_dir, packed, &progress);
            queue.put(index, std::move(packed));
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < std::max(1, options.threads); ++i) workers.emplace_back(worker);

    bool ok = true;
    for (size_t index = 0; index < entries.size() && ok; ++index) {
        const PackedEntry packed = queue.wait_for(index);
        ok = write_packed(entries[index], packed, sink, options, error);
        if (ok && options.listing != nullptr) list_entry(entries[index], options.listing);
        queue.written(index, ok);
    }
    for (std::thread& thread : workers) thread.join();
    return ok;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Named after the output file and dated by its newest entry.
Header make_main_header(const CreateOptions& options, const std::vector<SourceEntry>& entries) {
    Header main_header;
    main_header.name = base_name(options.output);
    main_header.comment = options.comment;
    for (const SourceEntry& entry : entries)
        main_header.timestamp = std::max(main_header.timestamp, entry.timestamp);
    return main_header;
}

// The stub padded to `offset`, then the main header, the entries and the end marker.
bool write_archive(int fd, const Bytes& stub, int32_t offset, const Header& main_header,
                   const std::vector<SourceEntry>& entries, const CreateOptions& options,
                   uint64_t total_bytes, ArchiveSink& sink, std::string& error) {
    if (!options.archive_only) {
        Bytes prefix = stub;
        prefix.resize(static_cast<size_t>(offset), 0);
        if (!write_all(fd, prefix.data(), prefix.size())) {
            error = describe_errno("cannot write", options.output);
            return false;
        }
    }
    ArchiveWriter head;
    head.add_main_header(main_header.comment, main_header.name, main_header.timestamp);
    if (!sink.put(head.bytes())) {
        error = describe_errno("cannot write", options.output);
        return false;
    }
    if (!write_entries(entries, options, sink, total_bytes, error)) return false;
    ArchiveWriter end;
    end.add_end_marker();
    if (!sink.put(end.bytes())) {
        error = describe_errno("cannot write", options.output);
        return false;
    }
    return true;
}

}  // namespace

bool create_archive(const std::vector<InputPath>& paths, const CreateOptions& options,
                    CreateSummary& summary, std::vector<std::string>& warnings,
                    std::string& error) {
    if (!check_options(options, error)) return false;
    if (!output_can_be_replaced(options.output, error)) return false;
    std::vector<SourceEntry> entries;
    const WalkOptions walk{options.exclusions.empty() ? nullptr : &options.exclusions,
                           options.strict, options.dereference};
    if (!collect_entries(paths, entries, warnings, error, walk, &summary.left_out)) return false;
    if (!output_is_not_an_input(options.output, paths, error)) return false;
    if (!leave_out_output(options.output, entries, warnings, error)) return false;
    if (options.dos_names) use_dos_short_names(entries);
    warn_of_clamped_dates(entries, options.dos_only, warnings);
    const Header main_header = make_main_header(options, entries);
    uint64_t total_bytes = 0;
    if (!check_headers(main_header, entries, summary, total_bytes, error)) return false;
    Bytes stub;
    if (!options.archive_only && !read_stub(options, stub, error)) return false;
    if (is_dos_program(stub) && !options.dos_names &&
        !check_dos_names(entries, summary, warnings, error))
        return false;

    SignalCleanup cleanup;
    TemporaryOutput file;
    if (!file.create(options.output, 0, error)) return false;
    int32_t offset = options.archive_only
                         ? 0
                         : static_cast<int32_t>(std::max<size_t>(ARCHIVE_SCAN_FIRST, stub.size()));
    ArchiveSink sink(file.fd());
    if (!write_archive(file.fd(), stub, offset, main_header, entries, options, total_bytes, sink,
                       error))
        return false;
    if (!options.archive_only && !place_archive(file, stub, sink, options, offset, error))
        return false;
    if (!file.keep(options.output, !options.archive_only, error)) return false;
    summary.archive_offset = offset;
    summary.output_bytes = static_cast<uint64_t>(offset) + sink.written();
    summary.original_bytes = total_bytes;
    return true;
}

}  // namespace koz::pack
