// unix_meta_e2e_test.cpp - Unix modes and exact times through the tagged extended header, end
// to end: a tree packed by kozpack and unpacked by the real stub and by kozpack extract with
// every mode and time as it was; the same archive read by the format's plain rules, with the
// header passed over; damaged tagged headers falling back to the DOS fields; the umask, the
// switches that go beyond it, the local-time rule without the header, and the listing.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"
#include "extract/extract.h"
#include "koz_test_support.h"
#include "pack/build/archive_writer.h"

namespace koz::test {
namespace {

namespace fs = std::filesystem;

RunResult kozpack(const std::vector<std::string>& args, const std::string& cwd) {
    RunOptions options;
    options.cwd = cwd;
    return run_program(KOZPACK_PATH, args, options);
}

RunResult run_in(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd) {
    RunOptions options;
    options.cwd = cwd;
    return run_program(program, args, options);
}

// Sets the umask for the children a test starts (and TZ, when asked), and puts both back.
class ProcessSettings {
public:
    explicit ProcessSettings(mode_t mask) : mask_(umask(mask)), tz_(getenv("TZ")) {}
    ~ProcessSettings() { umask(mask_); }
    void set_mask(mode_t mask) { umask(mask); }
    void set_tz(const char* tz) { tz_.set(tz); }

private:
    mode_t mask_;
    ScopedTz tz_;
};

struct Stamp {
    mode_t mode;
    int64_t seconds;
    long nanoseconds;
    bool operator==(const Stamp&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Stamp& stamp) {
    char text[64];
    snprintf(text, sizeof text, "mode %04o, %lld.%09ld", static_cast<unsigned>(stamp.mode),
             static_cast<long long>(stamp.seconds), stamp.nanoseconds);
    return out << text;
}

Stamp stamp_of(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return {0, -1, -1};
    return {info.st_mode & 07777, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

void set_stamp(const std::string& path, mode_t mode, int64_t seconds, long nanoseconds) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct TreeItem {
    const char* name;   // below the packed folder "app"; a trailing '/' marks a folder
    mode_t mode;
    int64_t seconds;    // since 1970, UTC
    long nanoseconds;
};

// An installer's folder: executables, private files, a private folder, dates before 1980 and
// after 2107, and times with nanoseconds. Folders come after their contents here, since
// setting their time first would not survive the files made in them.
const TreeItem TREE[] = {
    {"run.sh", 0755, 1600000000, 123456789},
    {"bin/tool", 0711, 1500000001, 1},
    {"private.txt", 0600, 1650000000, 999999999},
    {"readonly.txt", 0444, 1700000000, 0},
    {"old.txt", 0640, -1000000000, 500},                 // 1938
    {"new.txt", 0664, 5000000000LL, 250000000},          // 2128
    {"secret/key", 0400, 1234567890, 42},
    {"secret/", 0700, 1400000000, 777},
    {"bin/", 0751, 946684800, 0},                        // 2000-01-01, before its file's date
    {"", 0755, 1300000000, 300},                         // the folder itself
};

void make_tree(const TempDir& dir) {
    fs::create_directories(dir / "app/bin");
    fs::create_directories(dir / "app/secret");
    for (const TreeItem& item : TREE) {
        const std::string name = item.name;
        if (!name.empty() && name.back() != '/') write_file(dir / ("app/" + name), name + "\n");
    }
    for (const TreeItem& item : TREE)
        set_stamp(dir / ("app/" + std::string(item.name)), item.mode, item.seconds,
                  item.nanoseconds);
}

void expect_tree(const std::string& root, mode_t mask, const std::string& by) {
    for (const TreeItem& item : TREE) {
        const std::string path = root + "/app/" + item.name;
        EXPECT_EQ(stamp_of(path), (Stamp{item.mode & ~mask, item.seconds, item.nanoseconds}))
            << by << ": " << path;
    }
}

// The archive as a reader of the plain format sees it: each header's basic part and CRC, the
// extended headers passed over by their size without a look at their data or CRC, the data by
// compressed_size (none for a folder). Returns the archive rebuilt without extended headers.
Bytes without_extended_headers(const Bytes& archive) {
    Bytes out;
    size_t at = 0;
    auto word = [&](size_t where) { return archive.at(where) | archive.at(where + 1) << 8; };
    for (bool main_header = true;; main_header = false) {
        const size_t size = word(at + 2);
        if (size == 0) {
            out.insert(out.end(), archive.begin() + at, archive.begin() + at + 4);
            EXPECT_EQ(at + 4, archive.size()) << "bytes after the end marker";
            return out;
        }
        const size_t basic = at + HEADER_PREFIX_SIZE;
        const Bytes fields(archive.begin() + basic, archive.begin() + basic + size);
        uint32_t crc = 0;
        for (int i = 0; i < 4; ++i) crc |= uint32_t{archive.at(basic + size + i)} << 8 * i;
        EXPECT_EQ(crc, pack::crc32(fields)) << "basic header at " << at;
        out.insert(out.end(), archive.begin() + at, archive.begin() + basic + size + 4);
        size_t ext = basic + size + HEADER_CRC_SIZE;
        while (word(ext) != 0) ext += 2 + word(ext) + HEADER_CRC_SIZE;
        out.push_back(0);
        out.push_back(0);
        size_t data = 0;
        if (!main_header && fields[HDR_FILE_TYPE] != FILE_TYPE_DIRECTORY)
            for (int i = 0; i < 4; ++i) data |= size_t{fields[HDR_COMPRESSED_SIZE + i]} << 8 * i;
        out.insert(out.end(), archive.begin() + ext + 2, archive.begin() + ext + 2 + data);
        at = ext + 2 + data;
    }
}

Bytes file_bytes(const std::string& path) { return to_bytes(read_file(path)); }

TEST(UnixMeta, ModesAndExactTimesComeBackThroughTheStubAndKozpack) {
    ProcessSettings settings(022);
    TempDir dir;
    make_tree(dir);
    const RunResult created = kozpack({"create", "-o", "app.exe", "app"}, dir.path());
    ASSERT_EQ(created.status, 0) << created.err;
    // Two dates lie outside the DOS range: one warning says so.
    EXPECT_EQ(created.err,
              "kozpack: warning: 2 dates lie outside 1980-01-01..2107-12-31 and got the nearest "
              "DOS date (first: app/new.txt); the exact times are kept in the Unix header\n");

    fs::create_directories(dir / "stub");
    const RunResult stub = run_in(dir / "app.exe", {}, dir / "stub");
    ASSERT_EQ(stub.status, 0) << stub.out;
    expect_tree(dir / "stub", 022, "stub");

    const RunResult unpacked = kozpack({"extract", "app.exe", "kozpack"}, dir.path());
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    expect_tree(dir / "kozpack", 022, "kozpack extract");

    // Under a narrower umask the modes narrow with it.
    settings.set_mask(027);
    fs::create_directories(dir / "narrow");
    ASSERT_EQ(run_in(dir / "app.exe", {"-o"}, dir / "narrow").status, 0);
    expect_tree(dir / "narrow", 027, "stub under umask 027");
}

// A partial extraction gives the folders it chose their mode and time, and leaves the others
// alone, even where they exist already.
TEST(UnixMeta, KozpackExtractOfChosenNamesTouchesOnlyTheirFolders) {
    ProcessSettings settings(022);
    TempDir dir;
    make_tree(dir);
    ASSERT_EQ(kozpack({"create", "-o", "app.exe", "app"}, dir.path()).status, 0);
    fs::create_directories(dir / "out/app/secret");
    set_stamp(dir / "out/app/secret", 0755, 1000000000, 0);
    const RunResult chosen = kozpack({"extract", "app.exe", "out", "app/bin"}, dir.path());
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(stamp_of(dir / "out/app/bin"), (Stamp{0751, 946684800, 0}));
    EXPECT_EQ(stamp_of(dir / "out/app/bin/tool"), (Stamp{0711, 1500000001, 1}));
    EXPECT_EQ(stamp_of(dir / "out/app/secret"), (Stamp{0755, 1000000000, 0}));
    EXPECT_FALSE(path_exists(dir / "out/app/run.sh"));
}

TEST(UnixMeta, TheFormatsOwnReadersPassTheHeaderOver) {
    ProcessSettings settings(022);
    TempDir dir;
    make_tree(dir);
    // The same output name, which the main header carries.
    fs::create_directories(dir / "full");
    fs::create_directories(dir / "dos");
    ASSERT_EQ(kozpack({"create", "--archive-only", "-o", "full/app.koz", "app"}, dir.path()).status,
              0);
    ASSERT_EQ(kozpack({"create", "--archive-only", "--dos-only", "-o", "dos/app.koz", "app"},
                      dir.path())
                  .status,
              0);
    const Bytes full = file_bytes(dir / "full/app.koz");
    const Bytes dos = file_bytes(dir / "dos/app.koz");
    // One extended header per entry, and nothing else apart.
    EXPECT_EQ(full.size(), dos.size() + std::size(TREE) * (2 + UNIX_META_SIZE + HEADER_CRC_SIZE));
    EXPECT_TRUE(without_extended_headers(full) == dos);

    // The stub says the same, word for word, with the header as without it; -t too.
    for (const char* args : {"-t", ""}) {
        SCOPED_TRACE(args);
        std::string outputs[2];
        for (int with = 0; with < 2; ++with) {
            const std::string run_dir = dir / (std::string("run") + args + std::to_string(with));
            fs::create_directories(run_dir);
            const std::string sfx =
                write_sfx(dir, with ? full : dos, 0, "app-" + std::to_string(with) + ".exe");
            fs::rename(sfx, run_dir + "/app.exe");
            const RunResult run = run_in(run_dir + "/app.exe",
                                         *args ? std::vector<std::string>{args}
                                               : std::vector<std::string>{},
                                         run_dir);
            EXPECT_EQ(run.status, 0) << run.out;
            outputs[with] = run.out.substr(run.out.find("Extracting"));
        }
        EXPECT_EQ(outputs[0], outputs[1]);
    }
    // Without the header the DOS fields rule: the mode is the umask's, read-only or not.
    const std::string plain = dir / "run0/app";
    EXPECT_EQ(stamp_of(plain + "/run.sh").mode, 0644u);
    EXPECT_EQ(stamp_of(plain + "/readonly.txt").mode, 0444u);
    EXPECT_EQ(stamp_of(plain + "/secret").mode, 0755u);
    EXPECT_EQ(stamp_of(dir / "run1/app/secret/key").mode, 0400u);
}

// A tagged header whose size or CRC is wrong counts for nothing: the entry gets its DOS date and
// read-only bit, as from an archive without it.
TEST(UnixMeta, DamagedTaggedHeadersLeaveTheDosFieldsInCharge) {
    ProcessSettings settings(022);
    TempDir dir;
    const uint32_t dos_stamp = pack::dos_timestamp(2010, 5, 6, 7, 8, 10);
    const pack::ExtendedHeader sound = pack::unix_meta_header(0100700, 1600000000, 5, 0, 0);
    pack::ExtendedHeader bad_crc = sound;
    bad_crc.crc ^= 0x80000000u;
    pack::ExtendedHeader long_one = sound;
    long_one.data.push_back(0);
    long_one.crc = pack::crc32(long_one.data);

    pack::ArchiveWriter writer;
    writer.add_main_header("");
    const struct {
        const char* name;
        std::vector<pack::ExtendedHeader> extended;
    } entries[] = {{"sound", {sound}}, {"bad-crc", {bad_crc}}, {"long", {long_one}}};
    for (const auto& entry : entries) {
        pack::Header header;
        header.name = entry.name;
        header.timestamp = dos_stamp;
        header.attributes = ATTR_ARCHIVE | ATTR_READ_ONLY;
        header.compressed_size = header.original_size = 2;
        header.data_crc = pack::crc32(to_bytes("ok"));
        header.extended = entry.extended;
        writer.add_entry(header, to_bytes("ok"));
    }
    writer.add_end_marker();
    const std::string sfx = write_sfx(dir, writer.bytes());

    struct tm local {};
    local.tm_year = 110, local.tm_mon = 4, local.tm_mday = 6;
    local.tm_hour = 7, local.tm_min = 8, local.tm_sec = 10, local.tm_isdst = -1;
    const int64_t dos_seconds = mktime(&local);

    fs::create_directories(dir / "stub");
    const RunResult stub = run_in(sfx, {}, dir / "stub");
    EXPECT_EQ(stub.status, 0) << stub.out;
    EXPECT_EQ(stub.out, banner() + crlf("Processing archive: " + sfx + "\n" +
                                        "Extracting sound        . OK\n"
                                        "Extracting bad-crc      . OK\n"
                                        "Extracting long         . OK\n"
                                        "\nExtracted 3 file(s)\n"));
    const RunResult unpacked = kozpack({"extract", sfx, "kozpack"}, dir.path());
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    for (const std::string root : {"stub", "kozpack"}) {
        EXPECT_EQ(stamp_of(dir / (root + "/sound")), (Stamp{0700, 1600000000, 5})) << root;
        for (const char* name : {"bad-crc", "long"})
            EXPECT_EQ(stamp_of(dir / (root + "/" + name)), (Stamp{0444, dos_seconds, 0}))
                << root << "/" << name;
    }
}

TEST(UnixMeta, KozpackRestoresSpecialBitsAndOwnersOnlyWhenAsked) {
    ProcessSettings settings(077);
    TempDir dir;
    fs::create_directories(dir / "app");
    write_file(dir / "app/setuid", "x");
    const bool root = geteuid() == 0;
    // Before the mode: a change of owner clears the setuid bit.
    if (root) {
        ASSERT_EQ(chown((dir / "app/setuid").c_str(), 1234, 5678), 0);
    }
    set_stamp(dir / "app/setuid", 04755, 1600000000, 0);
    set_stamp(dir / "app", 01777, 1600000000, 0);
    ASSERT_EQ(kozpack({"create", "-o", "app.exe", "app"}, dir.path()).status, 0);

    const RunResult plain = kozpack({"extract", "app.exe", "plain"}, dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(stamp_of(dir / "plain/app/setuid").mode, 0700u);
    EXPECT_EQ(stamp_of(dir / "plain/app").mode, 0700u);
    ASSERT_EQ(run_in(dir / "app.exe", {}, dir / "plain/app").status, 0);
    EXPECT_EQ(stamp_of(dir / "plain/app/app/setuid").mode, 0700u) << "the stub";

    const RunResult exact =
        kozpack({"extract", "--same-permissions", "--same-owner", "app.exe", "exact"},
                dir.path());
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(stamp_of(dir / "exact/app/setuid").mode, 04755u);
    EXPECT_EQ(stamp_of(dir / "exact/app").mode, 01777u);
    struct stat info {};
    ASSERT_EQ(stat((dir / "exact/app/setuid").c_str(), &info), 0);
    if (root) {
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 5678u);
        ASSERT_EQ(stat((dir / "plain/app/setuid").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u) << "owners are not restored unasked";
    } else {
        EXPECT_EQ(exact.err, "kozpack: warning: --same-owner needs root; the owners are not "
                             "restored\n");
    }
}

// Without the header both sides read DOS dates in the zone of /etc/localtime, whatever TZ says
// at either end, so a date packed and unpacked comes back to the second (rounded down to even).
TEST(UnixMeta, DosDatesMeanTheSameToKozpackAndTheStubWithTzSetOrNot) {
    ProcessSettings settings(022);
    const char* zones[] = {nullptr, "Europe/Berlin", ":America/New_York", "CET-1CEST"};
    for (const char* pack_zone : zones) {
        for (const char* unpack_zone : zones) {
            SCOPED_TRACE(std::string(pack_zone ? pack_zone : "unset") + " -> " +
                         (unpack_zone ? unpack_zone : "unset"));
            TempDir dir;
            fs::create_directories(dir / "app");
            write_file(dir / "app/summer", "s");
            write_file(dir / "app/winter", "w");
            set_stamp(dir / "app/summer", 0644, 1626340831, 900);   // July 2021, odd second
            set_stamp(dir / "app/winter", 0644, 1610708400, 0);     // January 2021
            settings.set_tz(pack_zone);
            ASSERT_EQ(kozpack({"create", "--dos-only", "-o", "app.exe", "app"}, dir.path()).status,
                      0);
            settings.set_tz(unpack_zone);
            fs::create_directories(dir / "stub");
            ASSERT_EQ(run_in(dir / "app.exe", {}, dir / "stub").status, 0);
            ASSERT_EQ(kozpack({"extract", "app.exe", "kozpack"}, dir.path()).status, 0);
            for (const std::string root : {"stub", "kozpack"}) {
                EXPECT_EQ(stamp_of(dir / (root + "/app/summer")).seconds, 1626340830) << root;
                EXPECT_EQ(stamp_of(dir / (root + "/app/winter")).seconds, 1610708400) << root;
            }
        }
    }
}

TEST(UnixMeta, ListShowsModeExactTimeAndOwnerUnderEachEntry) {
    ProcessSettings settings(022);
    TempDir dir;
    fs::create_directories(dir / "app");
    write_file(dir / "app/run.sh", "#!/bin/sh\n");
    set_stamp(dir / "app/run.sh", 04755, 1600000000, 123456789);
    set_stamp(dir / "app", 0750, 2000000000, 0);
    ASSERT_EQ(kozpack({"create", "-o", "app.exe", "app"}, dir.path()).status, 0);
    ASSERT_EQ(kozpack({"create", "--dos-only", "-o", "dos.exe", "app"}, dir.path()).status, 0);
    struct stat info {};
    ASSERT_EQ(stat((dir / "app/run.sh").c_str(), &info), 0);
    const std::string owner = std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);

    // The exact time in the zone of /etc/localtime, with its offset, under the DOS date.
    settings.set_tz(nullptr);
    struct tm local {};
    const time_t file_time = 1600000000, folder_time = 2000000000;
    char file_text[64], folder_text[64];
    ASSERT_NE(localtime_r(&file_time, &local), nullptr);
    strftime(file_text, sizeof file_text, "%Y-%m-%d %H:%M:%S.123456789 %z", &local);
    ASSERT_NE(localtime_r(&folder_time, &local), nullptr);
    strftime(folder_text, sizeof folder_text, "%Y-%m-%d %H:%M:%S.000000000 %z", &local);

    const RunResult listed = kozpack({"list", "app.exe"}, dir.path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string indent(34, ' ');
    EXPECT_NE(listed.out.find(" app/\n" + indent + folder_text + " drwxr-x--- 0750 " + owner +
                              "\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find(" app/run.sh\n" + indent + file_text + " -rwsr-xr-x 4755 " +
                              owner + "\n"),
              std::string::npos)
        << listed.out;
    const RunResult json = kozpack({"list", "--json", "app.exe"}, dir.path());
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"unix\": {\"mode\": \"4755\", \"modified\": "
                            "\"2020-09-13T12:26:40.123456789Z\", \"owner\": " +
                            std::to_string(info.st_uid) + ", \"group\": " +
                            std::to_string(info.st_gid) + "}}"),
              std::string::npos)
        << json.out;
    const RunResult plain = kozpack({"list", "dos.exe"}, dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("\n" + indent), std::string::npos) << plain.out;
}

// The folder pass reads again only the folders' headers, from a table of their offsets; with more
// folders than the table holds it reads every header again. Both ways give every folder its
// mode and time: as many folders as the table holds (the top folder is one of them), and a few
// more.
TEST(UnixMeta, FoldersGetTheirModesWhetherTheTableHoldsThemOrNot) {
    ProcessSettings settings(022);
    for (int folders : {FOLDER_TABLE_SIZE - 1, FOLDER_TABLE_SIZE + 3}) {
        TempDir dir;
        const fs::path top = dir / "many";
        fs::create_directories(top);
        auto folder_at = [&](int i) { return top / ("d" + std::to_string(i)); };
        for (int i = 0; i < folders; ++i) {
            fs::create_directories(folder_at(i));
            // A file in some of them, so that headers with data lie between the folders'.
            if (i % 7 == 0) write_file(folder_at(i) / "f.txt", "file " + std::to_string(i));
        }
        for (int i = 0; i < folders; ++i) {
            ASSERT_EQ(chmod(folder_at(i).c_str(), i % 2 ? 0750 : 0705), 0);
            const timespec times[2] = {{0, UTIME_OMIT}, {1400000000 + i, 1000 * i}};
            ASSERT_EQ(utimensat(AT_FDCWD, folder_at(i).c_str(), times, 0), 0);
        }
        const RunResult created = kozpack({"create", "-q", "-o", "many.run", "many"}, dir.path());
        ASSERT_EQ(created.status, 0) << created.err;
        fs::create_directories(dir / "stub");
        const RunResult stub = run_in(dir / "many.run", {}, dir / "stub");
        ASSERT_EQ(stub.status, 0) << stub.out;
        const RunResult unpacked = kozpack({"extract", "-q", "many.run", "kozpack"}, dir.path());
        ASSERT_EQ(unpacked.status, 0) << unpacked.err;
        for (const char* where : {"stub", "kozpack"}) {
            for (int i = 0; i < folders; ++i) {
                const std::string name = "many/d" + std::to_string(i);
                ASSERT_EQ(stamp_of(fs::path(dir / where) / name), stamp_of(folder_at(i)))
                    << where << ": " << name << " of " << folders << " folders";
            }
        }
    }
}

}  // namespace
}  // namespace koz::test
