// kozpack_hostile_e2e_test.cpp - kozpack against what an attacker or an unlucky moment puts in
// its way: special files at the output name, an output inside what is packed, inputs that
// change while they are read.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "pack/build/archive_writer.h"
#include "pack/build/file_tree.h"
#include "pack/build/packed_entry.h"
#include "pack/build/streamed_entry.h"
#include "pack/compress/encoder.h"
#include "stream_builder.h"

namespace koz::test {
namespace {

namespace fs = std::filesystem;

RunResult kozpack(const std::vector<std::string>& args, const std::string& cwd = "") {
    RunOptions options;
    options.cwd = cwd;
    return run_program(KOZPACK_PATH, args, options);
}

// The names in `dir` that a create run may leave behind by mistake.
std::vector<std::string> temporaries_in(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& item : fs::directory_iterator(dir))
        if (item.path().filename().string().rfind(".kozpack", 0) == 0)
            found.push_back(item.path().filename().string());
    return found;
}

// Whatever stands at the output name and is not a regular file is refused before anything is
// written, and stays as it was: a link (to a file or to a folder), a FIFO, a folder and, as
// root, a device node.
TEST(KozpackHostileCreate, AnOutputThatIsNotARegularFileIsRefused) {
    TempDir dir;
    write_file(dir / "in.txt", "input");
    write_file(dir / "target.txt", "the link's target");
    struct Case {
        const char* kind;
        std::function<bool(const std::string&)> make;  // false: cannot be made here
    } cases[] = {
        {"link to a file",
         [&](const std::string& at) {
             return symlink((dir / "target.txt").c_str(), at.c_str()) == 0;
         }},
        {"dangling link",
         [&](const std::string& at) {
             return symlink((dir / "nowhere").c_str(), at.c_str()) == 0;
         }},
        {"fifo", [](const std::string& at) { return mkfifo(at.c_str(), 0644) == 0; }},
        {"folder", [](const std::string& at) { return mkdir(at.c_str(), 0755) == 0; }},
        {"device",
         [](const std::string& at) {
             return geteuid() == 0 && mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         }},
    };
    for (const Case& c : cases) {
        const std::string out = dir / "out";
        if (!c.make(out)) {
            EXPECT_NE(geteuid(), 0u) << c.kind << " could not be made as root";
            continue;
        }
        struct stat before {};
        ASSERT_EQ(lstat(out.c_str(), &before), 0);
        for (const char* form : {"", "--archive-only"}) {
            std::vector<std::string> args = {"create", "-q", "-o", "out", "in.txt"};
            if (*form) args.insert(args.begin() + 1, form);
            const RunResult result = kozpack(args, dir.path());
            EXPECT_EQ(result.status, 2) << c.kind << " " << form;
            EXPECT_NE(result.err.find("kozpack: out exists and is not a regular file"),
                      std::string::npos) << c.kind << ": " << result.err;
            struct stat after {};
            ASSERT_EQ(lstat(out.c_str(), &after), 0) << c.kind;
            EXPECT_EQ(after.st_mode, before.st_mode) << c.kind;
            EXPECT_EQ(after.st_ino, before.st_ino) << c.kind;
            EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{}) << c.kind;
        }
        EXPECT_EQ(read_file(dir / "target.txt"), "the link's target");
        fs::remove(out);
    }
    // A regular file is still replaced, as before.
    write_file(dir / "out", "old");
    EXPECT_EQ(kozpack({"create", "-q", "-o", "out", "in.txt"}, dir.path()).status, 0);
    EXPECT_NE(read_file(dir / "out"), "old");
}

// An output that stands inside a packed folder: an earlier kozpack output (self-extracting or
// bare) is left out with a warning; any other file is one of the inputs and is refused, as
// "-o a a" is, and stays as it was.
TEST(KozpackHostileCreate, AnOutputInsideWhatIsPackedMustBeAnEarlierOutput) {
    TempDir dir;
    fs::create_directories(dir / "src");
    write_file(dir / "src/main.c", "int main(void) { return 0; }\n");
    write_file(dir / "src/util.c", "int util;\n");
    struct Case {
        const char* output;
        std::vector<std::string> earlier;  // create arguments that made it first; empty: none
        bool refused;
    } cases[] = {
        {"src/main.c", {}, true},
        {"src/empty", {}, true},
        {"src/x.exe", {"create", "-q", "-o", "src/x.exe", "src"}, false},
        {"src/x.koz", {"create", "-q", "--archive-only", "-o", "src/x.koz", "src"}, false},
        {"src/dos.exe", {"create", "-q", "--dos", "-o", "src/dos.exe", "src/util.c"}, false},
    };
    write_file(dir / "src/empty", "");
    for (const Case& c : cases) {
        if (!c.earlier.empty()) {
            ASSERT_EQ(kozpack(c.earlier, dir.path()).status, 0) << c.output;
        }
        const std::string before = read_file(dir / c.output);
        const RunResult result = kozpack({"create", "-q", "-o", c.output, "src"}, dir.path());
        if (c.refused) {
            EXPECT_EQ(result.status, 2) << c.output;
            EXPECT_EQ(result.err, "kozpack: the output " + std::string(c.output) +
                                      " is the input " + c.output +
                                      " and no earlier kozpack output; refusing to replace it\n");
            EXPECT_EQ(read_file(dir / c.output), before) << c.output;
        } else {
            EXPECT_EQ(result.status, 0) << c.output << ": " << result.err;
            EXPECT_EQ(result.err,
                      "kozpack: warning: skipping the output file " + std::string(c.output) + "\n");
            fs::remove(dir / c.output);
        }
        EXPECT_EQ(temporaries_in(dir / "src"), std::vector<std::string>{}) << c.output;
    }
}

// Sets a file's modification time to `seconds` (nanoseconds 0).
void set_mtime(const std::string& path, time_t seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// A file whose size or modification time is no longer what the walk saw is not packed, read
// whole or streamed: its bytes may come from two versions of it.
TEST(KozpackHostileCreate, AFileChangedAfterTheWalkIsReportedAsChanged) {
    TempDir dir;
    fs::create_directories(dir / "tree");
    struct Change {
        const char* what;
        std::function<void(const std::string&)> apply;
    } changes[] = {
        {"grown", [](const std::string& path) { write_file(path, std::string(5000, 'g')); }},
        {"shrunk", [](const std::string& path) { write_file(path, "s"); }},
        {"same size, new time",
         [](const std::string& path) {
             write_file(path, std::string(4000, 'n'));
             set_mtime(path, 1000000000);
         }},
    };
    for (const Change& change : changes) {
        for (const bool streamed : {false, true}) {
            const std::string path = dir / "tree/f";
            write_file(path, std::string(4000, 'o'));
            set_mtime(path, 1600000000);
            std::vector<pack::SourceEntry> entries;
            std::vector<std::string> warnings;
            std::string error;
            ASSERT_TRUE(pack::collect_entries({dir / "tree"}, entries, warnings, error)) << error;
            ASSERT_EQ(entries.size(), 2u);
            change.apply(path);
            bool packed_ok;
            if (streamed) {
                pack::StreamedEntry entry;
                packed_ok = pack::pack_streamed(path, 6, dir.path(), entry, error, &entries[1]);
            } else {
                pack::PackedEntry packed;
                pack::pack_entry(entries[1], 6, dir.path(), packed);
                packed_ok = packed.error.empty();
                error = packed.error;
            }
            EXPECT_FALSE(packed_ok) << change.what << (streamed ? ", streamed" : "");
            EXPECT_EQ(error, path + ": changed while being read")
                << change.what << (streamed ? ", streamed" : "");
        }
    }
}

// Sparse, so that a file large enough to be read through a mapping costs no disk.
void make_sparse_file(const std::string& path, uint64_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(pwrite(fd, "start", 5, 0), 5);
    close(fd);
}

bool maps_file(pid_t pid, const std::string& path) {
    return read_file("/proc/" + std::to_string(pid) + "/maps").find(path) != std::string::npos;
}

// A large file, read through a mapping, cut to half its size while the mapping stands: a
// clean error naming the file, no bus error, no temporary file left. The child is stopped
// while the file is cut, so that the cut lands while the mapping is in use; a run that ends
// before its mapping was seen is tried again.
TEST(KozpackHostileCreate, ALargeFileThatShrinksWhileMappedIsAnErrorNotABusError) {
    TempDir dir;
    const std::string big = dir / "big.bin";
    const uint64_t size = pack::STREAM_FROM_BYTES + (1u << 20);
    bool cut_while_mapped = false;
    for (int attempt = 0; attempt < 20 && !cut_while_mapped; ++attempt) {
        make_sparse_file(big, size);
        fs::remove(dir / "out.exe");
        RunOptions options;
        options.cwd = dir.path();
        const StartedProgram child =
            start_program(KOZPACK_PATH, {"create", "-q", "-6", "-o", "out.exe", "big.bin"},
                          options);
        int status = 0;
        bool ended = false;
        while (!ended && !cut_while_mapped) {
            if (!maps_file(child.pid, big)) {
                ended = waitpid(child.pid, &status, WNOHANG) == child.pid;
                continue;
            }
            kill(child.pid, SIGSTOP);
            ASSERT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
            if (!WIFSTOPPED(status)) {
                ended = true;
                break;
            }
            if (maps_file(child.pid, big)) {
                ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(size / 2)), 0);
                cut_while_mapped = true;
            }
            kill(child.pid, SIGCONT);
        }
        RunResult result;
        if (!ended) {
            std::string err;
            char buffer[4096];
            for (ssize_t got; (got = read(child.err, buffer, sizeof buffer)) > 0;)
                err.append(buffer, static_cast<size_t>(got));
            wait_program(child.pid, result);
            result.err = err;
        }
        for (int handle : {child.out, child.err})
            if (handle >= 0) close(handle);
        if (!cut_while_mapped) continue;
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "kozpack: " + big + ": changed while being read\n");
        EXPECT_FALSE(path_exists(dir / "out.exe"));
        EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
    }
    EXPECT_TRUE(cut_while_mapped) << "the mapping was never caught in use";
}


// Whether `text` is one whole JSON document: an object whose brackets all close, with no
// string left open, and nothing after it but a line end.
bool is_whole_json_object(const std::string& text) {
    if (text.empty() || text[0] != '{') return false;
    int depth = 0;
    bool in_string = false, escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            if (--depth < 0) return false;
            if (depth == 0) return text.substr(i + 1) == "\n";
        }
    }
    return false;
}

pack::Header stored_header(const std::string& name, const std::string& content) {
    pack::Header header;
    header.name = name;
    header.compressed_size = header.original_size = static_cast<uint32_t>(content.size());
    header.data_crc = pack::crc32(to_bytes(content));
    return header;
}

// list --json prints one whole document whatever stops it, with the reason in "error" (and on
// stderr); a damaged main header fails list as it fails test, with the same reason.
TEST(KozpackHostileInspect, ListingsOfDamagedArchivesAreWholeAndFail) {
    TempDir dir;
    // A damaged second entry header.
    pack::ArchiveWriter writer;
    writer.add_main_header("note\n");
    writer.add_stored_file("first.txt", to_bytes("1"));
    const size_t second_at = writer.bytes().size();
    writer.add_stored_file("second.txt", to_bytes("2"));
    writer.add_end_marker();
    pack::Bytes damaged = writer.bytes();
    damaged[second_at + 12] ^= 0x40;
    write_file(dir / "entry.koz", std::string(damaged.begin(), damaged.end()));
    // A damaged main header: the scan takes the folder's header for it.
    pack::ArchiveWriter lost;
    lost.add_main_header("comment\n");
    const size_t main_size = lost.bytes().size();
    lost.add_directory("lost", 0);
    lost.add_stored_file("kept.txt", to_bytes("k"));
    lost.add_end_marker();
    pack::Bytes bad_main = lost.bytes();
    bad_main[main_size - 8] ^= 0x01;
    write_sfx(dir, bad_main, 0, "main.exe");
    write_file(dir / "plain.txt", "no archive here");

    const std::string main_reason =
        "main.exe: the header taken for the main header is an entry's (file type 3): the main "
        "header is damaged and that entry was not listed";
    struct Case {
        const char* file;
        std::string reason;           // on stderr after "kozpack: ", and in "error"
        const char* listed;           // an entry the listing still shows, or null
    } cases[] = {
        {"entry.koz", "entry.koz: Header data error!", "first.txt"},
        {"main.exe", main_reason, "kept.txt"},
        {"plain.txt",
         "plain.txt: no archive found (neither a bare archive nor one at offsets 5000 to 8999)",
         nullptr},
        {"missing.koz", "missing.koz: No such file or directory", nullptr},
    };
    for (const Case& c : cases) {
        const RunResult json = kozpack({"list", "--json", c.file}, dir.path());
        EXPECT_EQ(json.status, 2) << c.file;
        EXPECT_TRUE(is_whole_json_object(json.out)) << c.file << ":\n" << json.out;
        EXPECT_NE(json.out.find("\"error\": \"" + c.reason + "\""), std::string::npos)
            << json.out;
        EXPECT_EQ(json.err, "kozpack: " + c.reason + "\n");
        if (c.listed) {
            EXPECT_NE(json.out.find("\"name\": \"" + std::string(c.listed) + "\""),
                      std::string::npos) << json.out;
        }

        const RunResult text = kozpack({"list", c.file}, dir.path());
        EXPECT_EQ(text.status, 2) << c.file;
        EXPECT_EQ(text.err, "kozpack: " + c.reason + "\n");
        if (c.listed) {
            EXPECT_NE(text.out.find(" " + std::string(c.listed) + "\n"), std::string::npos)
                << text.out;
        }
    }
    // A sound archive still lists without an error field.
    write_file(dir / "sound.koz", std::string(writer.bytes().begin(), writer.bytes().end()));
    const RunResult fine = kozpack({"list", "--json", "sound.koz"}, dir.path());
    EXPECT_EQ(fine.status, 0);
    EXPECT_TRUE(is_whole_json_object(fine.out)) << fine.out;
    EXPECT_EQ(fine.out.find("\"error\""), std::string::npos) << fine.out;
}

// A Unix header whose nanoseconds are 10^9 or more holds no time: the entry keeps its DOS date
// and bits in the stub and in kozpack extract, and the listing shows no Unix line for it (never
// a ten-digit fraction).
TEST(KozpackHostileInspect, NanosecondsOfASecondOrMoreLeaveTheDosDate) {
    TempDir dir;
    const uint32_t dos_stamp = pack::dos_timestamp(2010, 5, 6, 7, 8, 10);
    struct tm local {};
    local.tm_year = 110, local.tm_mon = 4, local.tm_mday = 6;
    local.tm_hour = 7, local.tm_min = 8, local.tm_sec = 10, local.tm_isdst = -1;
    const int64_t dos_seconds = mktime(&local);
    struct Case {
        const char* name;
        uint32_t nanoseconds;
        bool sound;
    } cases[] = {{"last", 999999999, true}, {"second", 1000000000, false},
                 {"most", 0xFFFFFFFF, false}};
    pack::ArchiveWriter writer;
    writer.add_main_header("");
    for (const Case& c : cases) {
        pack::Header header = stored_header(c.name, "ok");
        header.timestamp = dos_stamp;
        header.attributes = ATTR_ARCHIVE;
        header.extended = {pack::unix_meta_header(0100700, 1600000000, c.nanoseconds, 0, 0)};
        writer.add_entry(header, to_bytes("ok"));
    }
    writer.add_end_marker();
    const std::string sfx = write_sfx(dir, writer.bytes());

    fs::create_directories(dir / "stub");
    RunOptions in_stub;
    in_stub.cwd = dir / "stub";
    EXPECT_EQ(run_program(sfx, {"-*"}, in_stub).status, 0);
    EXPECT_EQ(kozpack({"extract", "-q", sfx, "kozpack"}, dir.path()).status, 0);
    for (const std::string root : {"stub", "kozpack"}) {
        for (const Case& c : cases) {
            struct stat info {};
            ASSERT_EQ(stat((dir / (root + "/" + c.name)).c_str(), &info), 0) << root << c.name;
            if (c.sound) {
                EXPECT_EQ(info.st_mtim.tv_sec, 1600000000) << root << "/" << c.name;
                EXPECT_EQ(info.st_mtim.tv_nsec, 999999999) << root << "/" << c.name;
                EXPECT_EQ(info.st_mode & 0777, 0700u) << root << "/" << c.name;
            } else {
                EXPECT_EQ(info.st_mtim.tv_sec, dos_seconds) << root << "/" << c.name;
                EXPECT_EQ(info.st_mtim.tv_nsec, 0) << root << "/" << c.name;
            }
        }
    }
    const RunResult text = kozpack({"list", sfx}, dir.path());
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find(".999999999"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("1000000000"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("4294967295"), std::string::npos) << text.out;
    for (const char* name : {" second\n", " most\n"}) {
        const size_t at = text.out.find(name);
        ASSERT_NE(at, std::string::npos) << text.out;
        // A Unix line would follow the entry's line, indented under its date.
        EXPECT_NE(text.out.compare(at + strlen(name), 34, std::string(34, ' ')), 0) << text.out;
    }
    const RunResult json = kozpack({"list", "--json", sfx}, dir.path());
    size_t unix_objects = 0;
    for (size_t at = json.out.find("\"unix\""); at != std::string::npos;
         at = json.out.find("\"unix\"", at + 1))
        ++unix_objects;
    EXPECT_EQ(unix_objects, 1u) << json.out;
}

// 16 MiB and one byte of zeros in a few bytes of data, validly coded: a literal, then one block
// of 65536 longest matches, each code of a single symbol that takes no bits. kozpack never
// codes anything this tightly; a bomb does.
pack::Bytes tight_zeros(uint32_t& size, uint32_t& crc) {
    StreamBuilder stream;
    Block first;
    first.litlen.single = 0;
    first.gap.single = 0;
    first.codelen.single = 0;
    first.items = {literal(0)};
    put_block(stream, first);
    Block runs;
    runs.litlen.single = match(MAX_MATCH, 0).symbol;
    runs.gap.single = 0;
    runs.codelen.single = 0;
    runs.items.assign(MAX_BLOCK_SYMBOLS, match(MAX_MATCH, 0));
    put_block(stream, runs);
    std::vector<Item> items = first.items;
    items.insert(items.end(), runs.items.begin(), runs.items.end());
    const pack::Bytes content = expand(items);
    size = static_cast<uint32_t>(content.size());
    crc = pack::crc32(content);
    return stream.bytes();
}

// Entries whose declared size is beyond what kozpack makes of that much data: list marks them,
// test fails them, extract refuses them unless --force. --max-total limits the sum of what
// extract writes, with -p too. Data that really compresses as well as kozpack can make it is
// not marked.
TEST(KozpackHostileInspect, CompressionBombsAreMarkedAndRefusedAndTotalsLimited) {
    TempDir dir;
    const pack::Bytes zeros(1 << 20, 0);
    const pack::Bytes packed = pack::compress(zeros.data(), zeros.size(), pack::MAX_LEVEL);
    pack::Header honest;
    honest.name = "zeros.bin";
    honest.method = METHOD_COMPRESSED;
    honest.compressed_size = static_cast<uint32_t>(packed.size());
    honest.original_size = static_cast<uint32_t>(zeros.size());
    honest.data_crc = pack::crc32(zeros);
    pack::Header bomb;
    bomb.name = "bomb.bin";
    bomb.method = METHOD_COMPRESSED;
    const pack::Bytes tight = tight_zeros(bomb.original_size, bomb.data_crc);
    bomb.compressed_size = static_cast<uint32_t>(tight.size());
    // As reported: 864 bytes that declare 2^31 - 256 (not decoded here).
    pack::Header claimed;
    claimed.name = "claimed.bin";
    claimed.method = METHOD_COMPRESSED;
    claimed.compressed_size = 864;
    claimed.original_size = 0x7FFFFF00;
    pack::ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_entry(honest, packed);
    writer.add_entry(bomb, tight);
    writer.add_entry(claimed, pack::Bytes(864, 0x55));
    writer.add_stored_file("small.txt", to_bytes("s"));
    writer.add_end_marker();
    write_file(dir / "x.koz", std::string(writer.bytes().begin(), writer.bytes().end()));
    const std::string mark = "declared size beyond what kozpack makes of that much data";

    RunResult result = kozpack({"list", "x.koz"}, dir.path());
    EXPECT_EQ(result.status, 0);
    for (const char* name : {" bomb.bin", " claimed.bin"})
        EXPECT_NE(result.out.find(name + std::string("  (!) ") + mark + "\n"), std::string::npos)
            << result.out;
    EXPECT_NE(result.out.find(" zeros.bin\n"), std::string::npos) << result.out;
    result = kozpack({"list", "--json", "x.koz"}, dir.path());
    size_t marks = 0;
    for (size_t at = result.out.find("\"beyond_data\": true"); at != std::string::npos;
         at = result.out.find("\"beyond_data\": true", at + 1))
        ++marks;
    EXPECT_EQ(marks, 2u) << result.out;

    result = kozpack({"test", "x.koz"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.out.find("    OK      zeros.bin\n    FAILED  bomb.bin (" + mark +
                              ")\n    FAILED  claimed.bin (" + mark + ")\n    OK      small.txt\n"),
              std::string::npos) << result.out;

    const std::string refused = "(" + mark + "; --force extracts it)";
    result = kozpack({"extract", "x.koz", "out"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.out.find("    FAILED     bomb.bin " + refused + "\n"), std::string::npos)
        << result.out;
    EXPECT_FALSE(path_exists(dir / "out/bomb.bin"));
    EXPECT_EQ(read_file(dir / "out/zeros.bin").size(), zeros.size());
    EXPECT_EQ(read_file(dir / "out/small.txt"), "s");

    result = kozpack({"extract", "--force", "x.koz", "forced", "bomb.bin"}, dir.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(read_file(dir / "forced/bomb.bin"), std::string(bomb.original_size, '\0'));

    // 1 MiB of zeros fits 2M, the 16 MiB after it do not; the byte after that still does.
    result = kozpack({"extract", "--force", "--max-total", "2M", "x.koz", "total", "zeros.bin",
                      "bomb.bin", "small.txt"},
                     dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.out.find("    FAILED     bomb.bin (beyond the total size limit)\n"),
              std::string::npos) << result.out;
    EXPECT_FALSE(path_exists(dir / "total/bomb.bin"));
    EXPECT_TRUE(path_exists(dir / "total/zeros.bin"));
    EXPECT_EQ(read_file(dir / "total/small.txt"), "s");

    result = kozpack({"extract", "-p", "x.koz", "bomb.bin"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kozpack: x.koz: bomb.bin: " + mark + "; --force extracts it\n");
    result = kozpack({"extract", "-p", "--max-total", "1M", "x.koz", "zeros.bin", "small.txt"},
                     dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out.size(), zeros.size());
    EXPECT_EQ(result.err, "kozpack: x.koz: small.txt: beyond the total size limit\n");
    for (const char* bad : {"0", "-5", "12X", "M"}) {
        result = kozpack({"extract", "--max-total", bad, "x.koz", "out"}, dir.path());
        EXPECT_EQ(result.status, 2) << bad;
        EXPECT_NE(result.err.find("bad size"), std::string::npos) << result.err;
    }
}

// An archive of two files of 64 MiB of zeros each, compressed: slow enough to decode that a
// signal can be sent while the first is being written.
std::string two_large_files(const TempDir& dir) {
    const pack::Bytes zeros(64u << 20, 0);
    const pack::Bytes packed = pack::compress(zeros.data(), zeros.size(), 1);
    pack::ArchiveWriter writer;
    writer.add_main_header("");
    for (const char* name : {"a.bin", "b.bin"}) {
        pack::Header header;
        header.name = name;
        header.method = METHOD_COMPRESSED;
        header.compressed_size = static_cast<uint32_t>(packed.size());
        header.original_size = static_cast<uint32_t>(zeros.size());
        header.data_crc = pack::crc32(zeros);
        writer.add_entry(header, packed);
    }
    writer.add_end_marker();
    const std::string path = dir / "large.koz";
    write_file(path, std::string(writer.bytes().begin(), writer.bytes().end()));
    return path;
}

off_t size_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// SIGTERM and SIGHUP during extract end the run as Ctrl-C does: the file being written is
// removed, and the status tells the signal (128 + its number). A hang-up that was ignored when
// kozpack started stays ignored. The child is stopped while the first file is part written, so
// that the signal lands inside it; a run that got past that file first is tried again.
TEST(KozpackHostileInspect, TerminationAndHangUpRemoveThePartFile) {
    TempDir dir;
    const std::string archive = two_large_files(dir);
    struct Case {
        int signal_number;
        bool ignored;
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}};
    for (const Case& c : cases) {
        bool landed = false;
        for (int attempt = 0; attempt < 20 && !landed; ++attempt) {
            const std::string out = dir / "out";
            fs::remove_all(out);
            RunOptions options;
            if (c.ignored) options.ignored_signals = {c.signal_number};
            const StartedProgram child =
                start_program(KOZPACK_PATH, {"extract", "-q", archive, out}, options);
            const std::string first = out + "/a.bin";
            int status = 0;
            bool ended = false;
            while (!ended && !landed) {
                const off_t size = size_of(first);
                if (size <= 0 || size == (64 << 20)) {
                    ended = waitpid(child.pid, &status, WNOHANG) == child.pid;
                    continue;
                }
                kill(child.pid, SIGSTOP);
                ASSERT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
                if (!WIFSTOPPED(status)) {
                    ended = true;
                    break;
                }
                const off_t stopped_at = size_of(first);
                if (stopped_at > 0 && stopped_at < (64 << 20)) {
                    kill(child.pid, c.signal_number);
                    landed = true;
                }
                kill(child.pid, SIGCONT);
            }
            RunResult result;
            if (!ended) {
                char buffer[4096];
                for (ssize_t got; (got = read(child.err, buffer, sizeof buffer)) > 0;)
                    result.err.append(buffer, static_cast<size_t>(got));
                const std::string err = result.err;
                wait_program(child.pid, result);
                result.err = err;
            }
            for (int handle : {child.out, child.err})
                if (handle >= 0) close(handle);
            if (!landed) continue;
            const std::string name = c.signal_number == SIGTERM ? "SIGTERM" : "SIGHUP";
            if (c.ignored) {
                EXPECT_EQ(result.status, 0) << name << " ignored: " << result.err;
                EXPECT_EQ(size_of(first), 64 << 20);
                EXPECT_EQ(size_of(out + "/b.bin"), 64 << 20);
            } else {
                EXPECT_EQ(result.signal, 0) << name;
                EXPECT_EQ(result.status, 128 + c.signal_number) << name;
                EXPECT_EQ(result.err, "kozpack: interrupted by " + name + "\n");
                EXPECT_FALSE(path_exists(first)) << name << ": the part file is left";
                EXPECT_FALSE(path_exists(out + "/b.bin")) << name;
            }
        }
        EXPECT_TRUE(landed) << "never caught the first file part written";
    }
}

// A reader that goes away makes a write error of what would have been SIGPIPE: -p reports the
// failed write, and extract stops at the listing line it cannot write.
TEST(KozpackHostileInspect, AClosedPipeIsAWriteError) {
    TempDir dir;
    pack::ArchiveWriter writer;
    writer.add_main_header("");
    for (int i = 0; i < 1000; ++i)
        writer.add_stored_file("file" + std::to_string(i) + ".txt", to_bytes("x"));
    writer.add_end_marker();
    write_file(dir / "x.koz", std::string(writer.bytes().begin(), writer.bytes().end()));
    for (const bool to_stdout : {true, false}) {
        int pipe_ends[2];
        ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
        close(pipe_ends[0]);
        RunOptions options;
        options.cwd = dir.path();
        options.stdout_handle = pipe_ends[1];
        const std::vector<std::string> args =
            to_stdout ? std::vector<std::string>{"extract", "-p", "x.koz", "file1.txt"}
                      : std::vector<std::string>{"extract", "x.koz", "out"};
        const StartedProgram child = start_program(KOZPACK_PATH, args, options);
        close(pipe_ends[1]);
        std::string err;
        char buffer[4096];
        for (ssize_t got; (got = read(child.err, buffer, sizeof buffer)) > 0;)
            err.append(buffer, static_cast<size_t>(got));
        close(child.err);
        RunResult result;
        wait_program(child.pid, result);
        EXPECT_EQ(result.signal, 0) << (to_stdout ? "-p" : "listing");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(err, "kozpack: cannot write to standard output: Broken pipe\n");
        if (!to_stdout) {
            // Stopped between two entries: what was written is whole, and the rest not begun.
            EXPECT_FALSE(path_exists(dir / "out/file999.txt"));
            for (const auto& item : fs::directory_iterator(dir / "out"))
                EXPECT_EQ(read_file(item.path()), "x") << item.path();
        }
    }
}

}  // namespace
}  // namespace koz::test
