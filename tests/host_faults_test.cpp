// Fault injection: whole runs of main, in-process, over a host layer that fails on demand
// (host/host_faults.h). Each case makes one operation fail or fall short, or raises Ctrl-C,
// and checks the message and status, that the unfinished file is gone, that every file
// finished before it is intact with its date and attributes, and that nothing was written
// outside the target folder.
//
// The own file is the archive behind ARCHIVE_SCAN_FIRST zero bytes, so the scan finds it at its
// first offset and its reads are the run's first four: id, size, basic header, CRC.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/run_state.h"
#include "driver/driver.h"
#include "extract/paths.h"
#include "host/dos.h"
#include "host/host_faults.h"
#include "koz_test_support.h"
#include "pack/build/archive_writer.h"
#include "pack/build/dos_time.h"
#include "pack/compress/encoder.h"
#include "pack/inspect/inspect.h"

namespace koz {
namespace {

using pack::Bytes;
using test::TempDir;

const char READ_ERROR[] = "\r\nCan't read file!  Damaged file?\r\n";
const char HEADER_ERROR[] = "\r\nHeader data error!\r\n";
const char BAD_HEADER[] = "\r\nBad archive header\r\n";
const char WRITE_ERROR[] = "\r\nCan't write file!  Disk full?\r\n";
const char FOUND_ERRORS[] = "\r\nFound error(s)!\r\n";
const char CTRL_BREAK[] = "Ctl Break!\r\n";

constexpr int SCAN_READS = 4;   // id, size, basic header, CRC

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Entry {
    std::string name;   // as stored, '\' separators
    Bytes data;
    uint32_t timestamp;
    uint16_t attributes;
    bool folder = false;
    bool compressed = false;
};

Bytes letters(size_t size, uint32_t seed) {
    // Sixteen letters at random: compressible, but not so much that the data fits one read.
    Bytes data(size);
    for (uint8_t& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>('a' + (seed >> 16) % 16);
    }
    return data;
}

// The archive of every case: a stored file first (so that a main header the scan misses makes
// the next read land in its data), a folder, a compressed file of several windows and input
// buffers in it, and a small stored file; two of the files read-only.
std::vector<Entry> archive_entries() {
    return {
        {"FIRST.TXT", letters(40000, 1), pack::dos_timestamp(2021, 3, 4, 5, 6, 8),
         ATTR_READ_ONLY | ATTR_ARCHIVE},
        {"DIR", {}, pack::dos_timestamp(2022, 1, 2, 3, 4, 6), ATTR_DIRECTORY, true},
        {"DIR\\SECOND.BIN", letters(70000, 2), pack::dos_timestamp(2023, 7, 14, 9, 26, 52),
         ATTR_ARCHIVE, false, true},
        {"THIRD.TXT", letters(100, 3), pack::dos_timestamp(2024, 12, 31, 23, 59, 58),
         ATTR_READ_ONLY},
    };
}

Bytes build_archive(const std::vector<Entry>& entries) {
    pack::ArchiveWriter writer;
    writer.add_main_header("faults\n");
    for (const Entry& entry : entries) {
        if (entry.folder) {
            writer.add_directory(entry.name, entry.timestamp);
        } else if (entry.compressed) {
            Bytes stream = pack::compress(entry.data.data(), entry.data.size(), 6);
            pack::Header header;
            header.method = METHOD_COMPRESSED;
            header.timestamp = entry.timestamp;
            header.compressed_size = static_cast<uint32_t>(stream.size());
            header.original_size = static_cast<uint32_t>(entry.data.size());
            header.data_crc = pack::crc32(entry.data);
            header.attributes = entry.attributes;
            header.name = entry.name;
            writer.add_entry(header, stream);
        } else {
            writer.add_stored_file(entry.name, entry.data, entry.timestamp, entry.attributes);
        }
    }
    writer.add_end_marker();
    return writer.bytes();
}

// The plan of one run: which operation goes wrong and how. Module-level, since the hook is a
// plain function.
struct FaultPlan {
    HostCall call = HostCall::input_status;
    int32_t at = -1;            // the index among the counted calls that goes wrong; -1 none
    bool short_transfer = false;  // reads and writes: one byte fewer instead of a failure
    bool interrupt = false;     // raise SIGINT at that call instead of failing it
    bool every = false;         // every call of the kind fails, not only the one at `at`
    // Filled in by the run:
    int32_t counted = 0;
    bool hit = false;
    bool hit_entry_data = false;  // the faulty read was of an entry's data
    uint16_t hit_method = 0;      // ... of an entry of this method
    uint16_t hit_count = 0;       // the bytes asked of the faulty read
};

FaultPlan plan;

// Reads of the archive, writes of output files (the console is left alone), and, for Ctrl-C,
// every operation once the break handler is in place.
bool counted(HostCall call, int16_t handle) {
    if (plan.interrupt) return run_state.exit_cleanup_installed != 0;
    if (call != plan.call) return false;
    if (call == HostCall::write_file) return handle != STDOUT_HANDLE;
    return true;
}

int32_t planned_fault(HostCall call, int16_t handle, uint16_t count) {
    if (!counted(call, handle)) return HOST_CALL_RUNS;
    const int32_t index = plan.counted++;
    if (!plan.every && index != plan.at) return HOST_CALL_RUNS;
    plan.hit = true;
    if (plan.interrupt) {
        raise(SIGINT);
        return HOST_CALL_RUNS;
    }
    if (call == HostCall::read_file) {
        plan.hit_entry_data = output_state.in_progress != 0;
        plan.hit_method = entry_header.method;
        plan.hit_count = count;
    }
    if (plan.short_transfer) return count - 1;
    return HOST_CALL_FAILS;
}

class HostFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        entries_ = archive_entries();
        Bytes own(ARCHIVE_SCAN_FIRST, 0);
        Bytes archive = build_archive(entries_);
        own.insert(own.end(), archive.begin(), archive.end());
        test::write_file(own_path(), std::string(own.begin(), own.end()));
        set_host_fault_hook(planned_fault);
    }
    void TearDown() override {
        set_host_fault_hook(nullptr);
        signal(SIGINT, SIG_DFL);
    }

    std::string own_path() const { return root_ / "own.exe"; }
    std::string target() const { return root_ / "out/"; }

    void remove_target() { test::remove_tree(target()); }

    // One run of main with `fault`, after the target folder of the last run is gone unless
    // `keep_target`.
    test::Outcome run(const FaultPlan& fault, std::vector<std::string> args = {},
                      bool keep_target = false) {
        if (!keep_target) remove_target();
        // A Ctrl-C that came after the last poll of the run before is still pending: it goes.
        plan = FaultPlan{};
        dos_set_break_handler([] {});
        dos_input_status();
        signal(SIGINT, SIG_DFL);
        plan = fault;
        args.insert(args.begin(), own_path());
        args.push_back(target());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        reset_run_state();
        test::HandleGuard handles;
        test::Outcome outcome = test::run_captured([&] {
            const int status = main(static_cast<int>(args.size()), argv.data());
            exit_program(status);
            return status;
        });
        signal(SIGINT, SIG_DFL);
        return outcome;
    }

    // What the stub's console says of `entry`.
    enum class Shown { nothing, cut_short, ok };
    static Shown reported(const std::string& console, const Entry& entry) {
        const std::string start = "Extracting ";
        const std::string path_end = "\\out\\" + entry.name + " ";
        for (size_t at = console.find(start); at != std::string::npos;
             at = console.find(start, at + 1)) {
            const size_t line_end = console.find("\r\n", at);
            const std::string line = console.substr(at, line_end - at);
            if (line.find(path_end) == std::string::npos) continue;
            return ends_with(line, " OK") ? Shown::ok : Shown::cut_short;
        }
        return Shown::nothing;
    }

    // What kozpack extract's listing says of `entry`: extracted, or nothing (a line that ends
    // in the path belongs to an extracted entry; the others add a reason).
    static Shown listed(const std::string& listing, const Entry& entry) {
        std::string name = entry.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        return listing.find("/out/" + name + "\n") != std::string::npos ? Shown::ok
                                                                       : Shown::nothing;
    }

    // The entry's path on disk, and as the stub shows it.
    std::string disk_path(const Entry& entry) const {
        std::string path = target() + entry.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    std::string shown_path(const Entry& entry) const {
        std::string path = target() + entry.name;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    bool intact(const Entry& entry) const {
        const std::string path = disk_path(entry);
        if (entry.folder) return test::is_directory(path);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) return false;
        const bool read_only = (info.st_mode & S_IWUSR) == 0;
        return test::read_file(path) == std::string(entry.data.begin(), entry.data.end()) &&
               pack::clamped_dos_timestamp(info.st_mtime) == entry.timestamp &&
               read_only == ((entry.attributes & ATTR_READ_ONLY) != 0);
    }

    bool absent(const Entry& entry) const { return !test::path_exists(disk_path(entry)); }

    // Every entry reported OK is intact; one whose line was cut short is gone, or, when
    // `may_be_finished` (the stop came once it was finished), intact; the rest are absent. A
    // folder that was not reported may stay (it is made before its line starts, and holds
    // nothing that could be cut short).
    // Nothing but the own file and the target is in the folder around the target.
    void expect_disk_matches(const std::string& console, bool may_be_finished,
                             const std::string& context, bool kozpack = false) {
        for (const Entry& entry : entries_) {
            const Shown shown = kozpack ? listed(console, entry) : reported(console, entry);
            if (shown == Shown::ok)
                EXPECT_TRUE(intact(entry)) << context << ": " << entry.name;
            else if (entry.folder)
                continue;
            else if (shown == Shown::cut_short && may_be_finished)
                EXPECT_TRUE(absent(entry) || intact(entry)) << context << ": " << entry.name;
            else
                EXPECT_TRUE(absent(entry)) << context << ": " << entry.name << "\n" << console;
        }
        std::vector<std::string> around;
        for (const auto& item : std::filesystem::directory_iterator(root_.path()))
            around.push_back(item.path().filename().string());
        std::sort(around.begin(), around.end());
        EXPECT_TRUE(around == std::vector<std::string>{"own.exe"} ||
                    around == (std::vector<std::string>{"out", "own.exe"}))
            << context;
    }

    // The calls that `fault` counts in a run without faults; that run must be clean.
    int32_t count_calls(FaultPlan fault) {
        fault.at = -1;
        test::Outcome clean = run(fault);
        EXPECT_EQ(clean.status, 0) << clean.out;
        expect_disk_matches(clean.out, false, "clean run");
        for (const Entry& entry : entries_)
            EXPECT_EQ(reported(clean.out, entry), Shown::ok) << entry.name;
        return plan.counted;
    }

    TempDir root_;
    std::vector<Entry> entries_;
};

TEST_F(HostFaultTest, EveryArchiveReadFailingOrFallingShort) {
    FaultPlan fault;
    fault.call = HostCall::read_file;
    const int32_t reads = count_calls(fault);
    ASSERT_GT(reads, 20);
    int entry_data_reads = 0;
    for (int32_t at = 0; at < reads; ++at) {
        for (bool short_read : {false, true}) {
            fault.at = at;
            fault.short_transfer = short_read;
            const test::Outcome outcome = run(fault);
            const std::string context =
                "read " + std::to_string(at) + (short_read ? " short" : " failing");
            ASSERT_TRUE(plan.hit) << context;
            entry_data_reads += plan.hit_entry_data;
            // A failing read, or a number (the id, size and extended size words, the CRC double
            // word) cut short, ends the run with a read error. A basic header cut short fails its CRC; in the scan that
            // passes the main header over, and the first entry's header taken for it is
            // followed by that entry's data where a header should be. Compressed data that
            // comes in short is no fault at all: the bit input reads on.
            const char* message = READ_ERROR;
            const bool number =
                !plan.hit_entry_data && (plan.hit_count == 2 || plan.hit_count == 4);
            if (short_read && !number) {
                if (at < SCAN_READS)
                    message = BAD_HEADER;
                else if (!plan.hit_entry_data)
                    message = HEADER_ERROR;
                else if (plan.hit_method != METHOD_STORED)
                    message = nullptr;
            }
            if (message == nullptr) {
                EXPECT_EQ(outcome.status, 0) << context << "\n" << outcome.out;
                for (const Entry& entry : entries_)
                    EXPECT_TRUE(intact(entry)) << context << ": " << entry.name;
            } else {
                EXPECT_EQ(outcome.status, 2) << context;
                EXPECT_TRUE(ends_with(outcome.out, message)) << context << "\n" << outcome.out;
            }
            expect_disk_matches(outcome.out, false, context);
        }
    }
    // The stored copy's two pieces and the bit input's refills were among them.
    EXPECT_GE(entry_data_reads, 2 * 5);
}

TEST_F(HostFaultTest, EveryOutputWriteFailingOrFallingShort) {
    FaultPlan fault;
    fault.call = HostCall::write_file;
    const int32_t writes = count_calls(fault);
    ASSERT_GE(writes, 5);
    for (int32_t at = 0; at < writes; ++at) {
        for (bool short_write : {false, true}) {
            fault.at = at;
            fault.short_transfer = short_write;
            const test::Outcome outcome = run(fault);
            const std::string context =
                "write " + std::to_string(at) + (short_write ? " short" : " failing");
            ASSERT_TRUE(plan.hit) << context;
            EXPECT_EQ(outcome.status, 2) << context;
            EXPECT_TRUE(ends_with(outcome.out, WRITE_ERROR)) << context << "\n" << outcome.out;
            expect_disk_matches(outcome.out, false, context);
        }
    }
}

TEST_F(HostFaultTest, KozpackExtractOnEveryFailingReadAndWrite) {
    // kozpack runs the same core: each fault becomes its error line and status 2, and what it
    // leaves on disk follows the same rules.
    const struct {
        HostCall call;
        const char* message;
    } cases[] = {
        {HostCall::read_file, "Can't read file!  Damaged file?"},
        {HostCall::write_file, "Can't write file!  Disk full?"},
    };
    for (const auto& kind : cases) {
        FaultPlan fault;
        fault.call = kind.call;
        // The first run, without a fault, counts the calls.
        int32_t calls = 0;
        for (int32_t at = -1; at < calls; ++at) {
            fault.at = at;
            plan = fault;
            std::ostringstream listing;
            std::string error;
            const int status = pack::extract_archive(own_path(), root_ / "out", {}, false,
                                                     false, listing, error);
            const std::string context = error + "\n" + listing.str();
            if (at == -1) {
                ASSERT_EQ(status, pack::STATUS_OK) << context;
                calls = plan.counted;
            } else {
                ASSERT_TRUE(plan.hit);
                EXPECT_EQ(status, pack::STATUS_ERROR) << context;
                EXPECT_TRUE(ends_with(error, kind.message)) << context;
            }
            expect_disk_matches(listing.str(), false, context, true);
            remove_target();
        }
        EXPECT_GE(calls, 5);
    }
}

TEST_F(HostFaultTest, FolderThatCannotBeMadeFailsItsFile) {
    // No folder can be made: the target itself is missing, so the first file cannot be created,
    // and so on for every entry; the run still reads the whole archive and ends with errors.
    FaultPlan fault;
    fault.call = HostCall::make_dir;
    fault.every = true;
    entries_.erase(entries_.begin() + 1);   // the folder entry is left to its own test
    Bytes own(ARCHIVE_SCAN_FIRST, 0);
    Bytes archive = build_archive(entries_);
    own.insert(own.end(), archive.begin(), archive.end());
    test::write_file(own_path(), std::string(own.begin(), own.end()));

    const test::Outcome outcome = run(fault);
    ASSERT_TRUE(plan.hit);
    EXPECT_EQ(outcome.status, 2);
    for (const Entry& entry : entries_) {
        EXPECT_NE(outcome.out.find("Can't open file. Skipped " + shown_path(entry) + "\r\n"),
                  std::string::npos)
            << entry.name << "\n" << outcome.out;
    }
    EXPECT_TRUE(ends_with(outcome.out, "\r\nExtracted 0 file(s)\r\n" + std::string(FOUND_ERRORS)));
    expect_disk_matches(outcome.out, false, "no folder");
    EXPECT_FALSE(test::path_exists(target()));
}

TEST_F(HostFaultTest, ExistingReadOnlyFileWithOverwrite) {
    mkdir(target().c_str(), 0755);
    const std::string old_path = target() + "THIRD.TXT";
    test::write_file(old_path, "kept as it was", 0444);
    const test::Outcome outcome = run(FaultPlan{}, {"-o"}, true);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.out.find("Can't open file. Skipped " + shown_path(entries_.back()) + "\r\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_TRUE(ends_with(outcome.out, "\r\nExtracted 3 file(s)\r\n" + std::string(FOUND_ERRORS)))
        << outcome.out;
    EXPECT_EQ(test::read_file(old_path), "kept as it was");
    struct stat info {};
    ASSERT_EQ(stat(old_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    for (size_t i = 0; i + 1 < entries_.size(); ++i)
        EXPECT_TRUE(intact(entries_[i])) << entries_[i].name;
}

TEST_F(HostFaultTest, CtrlCAtHundredRandomMoments) {
    FaultPlan fault;
    fault.interrupt = true;
    const int32_t moments = count_calls(fault);
    ASSERT_GT(moments, 100);
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int32_t> pick(0, moments - 1);
    int stopped = 0;
    for (int i = 0; i < 100; ++i) {
        fault.at = pick(random);
        const test::Outcome outcome = run(fault);
        const std::string context = "Ctrl-C at moment " + std::to_string(fault.at);
        ASSERT_TRUE(plan.hit) << context;
        // The break is acted on at the next message or dot; after the last one the run ends as
        // usual.
        if (outcome.status == 1) {
            ++stopped;
            EXPECT_TRUE(ends_with(outcome.out, CTRL_BREAK)) << context << "\n" << outcome.out;
        } else {
            EXPECT_EQ(outcome.status, 0) << context << "\n" << outcome.out;
            EXPECT_EQ(outcome.out.find("Ctl Break!"), std::string::npos) << context;
        }
        expect_disk_matches(outcome.out, true, context);
    }
    EXPECT_GT(stopped, 90);
}

}  // namespace
}  // namespace koz
