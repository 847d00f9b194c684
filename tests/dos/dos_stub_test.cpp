// dos_stub_test.cpp - the DOS program, run inside DOSBox: one table of cases, one session.
//
// A session costs most of a second and a run inside it some 50 ms, so every case runs in the
// same session. SetUpTestSuite gives each case a folder on the drive that DOSBox mounts as C:
// (its self-extracting file and whatever the case needs beforehand), writes one batch file
// that runs them all in turn, each with its output sent to a file and its ERRORLEVEL written
// to another, and runs DOSBox once, headless. Each test then checks one case from the host:
// the exact output bytes, the level, and every file and folder in the case's folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "koz_test_support.h"
#include "pack/build/archive_writer.h"
#include "pack/compress/encoder.h"

namespace koz {
namespace {

namespace fs = std::filesystem;
using pack::ArchiveWriter;
using pack::Bytes;
using pack::Header;
using test::banner;

const uint32_t STAMP = pack::dos_timestamp(2023, 7, 14, 9, 26, 52);
const char READ_ERROR[] = "\r\nCan't read file!  Damaged file?\r\n";
const char BAD_HEADER[] = "\r\nBad archive header\r\n";
const char FOUND_ERRORS[] = "\r\nFound error(s)!\r\n";
const char BAD_PARAMETER[] = "\r\nBad parameter\r\n";

// An entry's line up to its first progress dot: the path padded to 12 columns, a blank.
std::string line_start(const std::string& path) {
    std::string line = "Extracting " + path;
    for (size_t column = path.size(); column < 12; ++column) line += ' ';
    return line + ' ';
}

std::string extracting(const std::string& path, int dots, bool sound = true) {
    return line_start(path) + std::string(dots, '.') + (sound ? " OK" : " Data error!") + "\r\n";
}

std::string summary(int count) {
    return "\r\nExtracted " + std::to_string(count) + " file(s)\r\n";
}

std::string skipped(const std::string& reason, const std::string& path) {
    return reason + "Skipped " + path + "\r\n";
}

Bytes bytes(const std::string& text) { return test::to_bytes(text); }
std::string text(const Bytes& data) { return std::string(data.begin(), data.end()); }

Bytes pattern(size_t size, int seed = 1) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7 + seed) ^ (i >> 9));
    return data;
}

// Text with long-range repeats, so that matches reach back across window boundaries.
Bytes text_lines(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "line " + std::to_string(line % 97) + " of " + std::to_string(line % 1013) + "\n";
    text.resize(size);
    return bytes(text);
}

// A file entry whose data the packer's encoder compresses.
void add_compressed(ArchiveWriter& writer, const std::string& name, const Bytes& data,
                    int level = pack::DEFAULT_LEVEL) {
    Bytes stream = pack::compress(data.data(), data.size(), level);
    Header header;
    header.name = name;
    header.method = 1;
    header.timestamp = STAMP;
    header.attributes = ATTR_ARCHIVE;
    header.compressed_size = static_cast<uint32_t>(stream.size());
    header.original_size = static_cast<uint32_t>(data.size());
    header.data_crc = pack::crc32(data);
    writer.add_entry(header, stream);
}

Bytes archive_of(const std::vector<std::pair<std::string, std::string>>& files,
                 const std::string& comment = "") {
    ArchiveWriter writer;
    writer.add_main_header(comment);
    for (const auto& [name, content] : files) writer.add_stored_file(name, bytes(content), STAMP);
    writer.add_end_marker();
    return writer.bytes();
}

// An empty 160 KB floppy disk (40 tracks, 1 side, 8 sectors of 512 bytes) with a FAT12 file
// system: boot sector, two one-sector FATs, a 64-entry root folder, 313 clusters of one sector.
std::string floppy_image() {
    std::string image(160 * 1024, '\0');
    const uint8_t boot[] = {
        0xEB, 0x3C, 0x90, 'K', 'O', 'Z', 'T', 'E', 'S', 'T', ' ',   // jump, maker
        0x00, 0x02,    // bytes per sector
        0x01,          // sectors per cluster
        0x01, 0x00,    // reserved sectors (the boot sector)
        0x02,          // FATs
        0x40, 0x00,    // root folder entries
        0x40, 0x01,    // sectors: 320
        0xFE,          // media: 160 KB
        0x01, 0x00,    // sectors per FAT
        0x08, 0x00,    // sectors per track
        0x01, 0x00,    // sides
    };
    image.replace(0, sizeof boot, reinterpret_cast<const char*>(boot), sizeof boot);
    image[510] = 0x55;
    image[511] = static_cast<char>(0xAA);
    for (size_t fat : {512u, 1024u}) {   // clusters 0 and 1 are reserved: media byte, end mark
        image[fat] = static_cast<char>(0xFE);
        image[fat + 1] = image[fat + 2] = static_cast<char>(0xFF);
    }
    return image;
}

// A .COM program that copies `name`, with its zero, to byte 9 of the segment 0x38 below the
// top of memory that its PSP gives (DS is the PSP at start), and ends.
std::string memory_name_planter(const std::string& name) {
    const uint8_t code[] = {
        0xA1, 0x02, 0x00,         // mov ax, [2]         top of memory
        0x2D, 0x38, 0x00,         // sub ax, 38h
        0x8E, 0xC0,               // mov es, ax
        0xBF, 0x09, 0x00,         // mov di, 9
        0xBE, 0x19, 0x01,         // mov si, 119h        the name, behind this code
        0xB9, 0x00, 0x00,         // mov cx, length      (patched below)
        0xFC,                     // cld
        0xF3, 0xA4,               // rep movsb
        0xB8, 0x00, 0x4C,         // mov ax, 4C00h
        0xCD, 0x21,               // int 21h
    };
    static_assert(sizeof code == 0x19);
    std::string program(code, code + sizeof code);
    program[15] = static_cast<char>(name.size() + 1);
    return program + name + '\0';
}

// A .COM program that stays resident and, once, does what DOS does on Ctrl-Break: it calls
// vector 23h from inside an interrupt 21h service, with the caller's registers and stack. It
// waits for a file to be created (3Ch), then strikes at the next write to a handle other than
// standard output (40h). Assembled from:
//   start:   jmp install
//   old21:   .long 0
//   state:   .byte 1                    1: wait for 3Ch, 2: wait for 40h, 0: done
//   handler: cmpb $0, %cs:state          je chain
//            cmpb $0x3c, %ah             jne 1f
//            movb $2, %cs:state          jmp chain
//   1:       cmpb $0x40, %ah             jne chain
//            cmpb $2, %cs:state          jne chain
//            cmpw $1, %bx                je chain
//            movb $0, %cs:state          int $0x23
//   chain:   ljmp *%cs:old21
//   install: get vector 21h into old21, set it to handler, keep 20h paragraphs resident (31h)
std::string ctrl_break_at_first_file_write() {
    const uint8_t code[] = {
        0xeb, 0x39, 0x00, 0x00, 0x00, 0x00, 0x01, 0x2e, 0x80, 0x3e, 0x06, 0x01, 0x00, 0x74,
        0x27, 0x80, 0xfc, 0x3c, 0x75, 0x08, 0x2e, 0xc6, 0x06, 0x06, 0x01, 0x02, 0xeb, 0x1a,
        0x80, 0xfc, 0x40, 0x75, 0x15, 0x2e, 0x80, 0x3e, 0x06, 0x01, 0x02, 0x75, 0x0d, 0x83,
        0xfb, 0x01, 0x74, 0x08, 0x2e, 0xc6, 0x06, 0x06, 0x01, 0x00, 0xcd, 0x23, 0x2e, 0xff,
        0x2e, 0x02, 0x01, 0xb8, 0x21, 0x35, 0xcd, 0x21, 0x89, 0x1e, 0x02, 0x01, 0x8c, 0x06,
        0x04, 0x01, 0xb8, 0x21, 0x25, 0xba, 0x07, 0x01, 0xcd, 0x21, 0xba, 0x20, 0x00, 0xb8,
        0x00, 0x31, 0xcd, 0x21,
    };
    return std::string(code, code + sizeof code);
}

// One run of the DOS program in its own folder C:\NAME.
struct DosCase {
    std::string name;              // the folder: at most 8 characters, upper case
    Bytes archive;
    std::string tail;              // the command tail as the batch file passes it
    std::string made;              // when not empty, the whole program file, made elsewhere
    size_t offset = 0;             // where the archive starts; 0: 5000, or behind a longer stub
    std::string program = "SFX.EXE";
    std::string dos_version;       // "2 11": the run sees this DOS version (VER SET)
    std::string helper;            // a .COM program run just before (HELPER.COM)
    std::string own_path;          // the path the program opens; empty: C:\NAME\PROGRAM
    std::map<std::string, std::string> before;   // files there before the run ('/' separated)
    std::vector<std::string> folders_before;

    int level = 0;
    std::string out;               // behind the banner (and "Processing archive: " line)
    bool processing = true;        // whether the output has the "Processing archive: " line
    bool quiet = false;            // nothing at all is printed
    bool with_banner = true;       // false: the output is `out` alone
    std::map<std::string, std::string> after;    // every file afterwards but the program
    std::vector<std::string> folders_after;      // every folder afterwards
    // A batch line run after the program, its output kept as NAME.CHK, and what that must be.
    std::string check;
    std::string check_out;

    std::string folder() const { return "C:\\" + name + "\\"; }
    std::string expected_output() const {
        if (quiet) return "";
        if (!with_banner) return out;
        if (!processing) return banner() + out;
        std::string own = own_path.empty() ? folder() + program : own_path;
        return banner() + "Processing archive: " + own + "\r\n" + out;
    }
};

// The cases, in the order the batch file runs them.
std::vector<DosCase> make_dos_cases() {
    std::vector<DosCase> cases;
    auto add = [&cases](DosCase c) { cases.push_back(std::move(c)); };

    {   // The road of one run: comment, stored, forward slashes, a folder, two windows' worth.
        ArchiveWriter writer;
        writer.add_main_header("Demo archive\n");
        writer.add_stored_file("README.TXT", bytes("Read me.\r\n"), STAMP, ATTR_ARCHIVE);
        Bytes notes = pattern(30000);
        Header sub;
        sub.name = "DOCS/NOTES.BIN";
        sub.flags = FLAG_FORWARD_SLASHES;
        sub.timestamp = STAMP;
        sub.attributes = ATTR_READ_ONLY | ATTR_ARCHIVE;
        sub.compressed_size = sub.original_size = static_cast<uint32_t>(notes.size());
        sub.data_crc = pack::crc32(notes);
        writer.add_entry(sub, notes);
        writer.add_directory("EMPTY", STAMP);
        add_compressed(writer, "A\\B", text_lines(60000));
        writer.add_end_marker();
        DosCase c{.name = "ROAD", .archive = writer.bytes(), .tail = "OUT\\"};
        c.out = "Demo archive\r\n" + extracting("OUT\\README.TXT", 1) +
                extracting("OUT\\DOCS\\NOTES.BIN", 2) + extracting("OUT\\EMPTY", 0) +
                extracting("OUT\\A\\B", 2) + summary(4);
        c.after = {{"OUT/README.TXT", "Read me.\r\n"},
                   {"OUT/DOCS/NOTES.BIN", text(notes)},
                   {"OUT/A/B", text(text_lines(60000))}};
        c.folders_after = {"OUT", "OUT/DOCS", "OUT/EMPTY", "OUT/A"};
        add(c);
    }
    {   // Compressed entries of many windows, at the fastest and the smallest level.
        ArchiveWriter writer;
        writer.add_main_header("");
        Bytes lines = text_lines(150000);
        Bytes mixed = pattern(70000, 5);
        Bytes tail_text = text_lines(20000);
        mixed.insert(mixed.end(), tail_text.begin(), tail_text.end());
        add_compressed(writer, "FAST.TXT", lines, 1);
        add_compressed(writer, "SMALL.TXT", lines, 9);
        add_compressed(writer, "MIXED.BIN", mixed, 9);
        writer.add_end_marker();
        DosCase c{.name = "WINDOWS", .archive = writer.bytes()};
        c.out = extracting("FAST.TXT", 5) + extracting("SMALL.TXT", 5) +
                extracting("MIXED.BIN", 3) + summary(3);
        c.after = {{"FAST.TXT", text(lines)}, {"SMALL.TXT", text(lines)},
                   {"MIXED.BIN", text(mixed)}};
        add(c);
    }

    // Existing files: skipped (level 1), -n keeps the level at 0, -o replaces them.
    Bytes old_and_fresh = archive_of({{"OLD.TXT", "new content"}, {"FRESH.TXT", "fresh"}});
    struct SkipCase {
        const char* name;
        const char* tail;
        int level;
        bool replaced;
    };
    for (SkipCase s : {SkipCase{"SKIP", "", 1, false}, SkipCase{"SKIPN", "-n", 0, false},
                       SkipCase{"SKIPNN", "-N", 0, false}, SkipCase{"OVER", "-o", 0, true},
                       SkipCase{"OVERN", "-O -n", 0, true}}) {
        DosCase c{.name = s.name, .archive = old_and_fresh, .tail = s.tail};
        c.before = {{"OLD.TXT", "old"}};
        c.level = s.level;
        c.out = (s.replaced ? extracting("OLD.TXT", 1)
                            : skipped("File already exists. ", "OLD.TXT")) +
                extracting("FRESH.TXT", 1) + summary(s.replaced ? 2 : 1);
        c.after = {{"OLD.TXT", s.replaced ? "new content" : "old"}, {"FRESH.TXT", "fresh"}};
        add(c);
    }

    {   // Test mode: everything decoded and checked, nothing made; a bad CRC still counts.
        ArchiveWriter writer;
        writer.add_main_header("note\n");
        writer.add_stored_file("OLD.TXT", bytes("new"), STAMP);
        writer.add_stored_file("SUB\\B.TXT", bytes("b"), STAMP);
        writer.add_directory("DIR", STAMP);
        add_compressed(writer, "C.TXT", text_lines(30000));
        Header bad;
        bad.name = "BAD.TXT";
        bad.compressed_size = 3;
        bad.data_crc = 12345;
        writer.add_entry(bad, bytes("bad"));
        writer.add_end_marker();
        for (const char* flag : {"-t", "-T", "-tx"}) {
            DosCase c{.name = std::string("TEST") + (flag[1] == 'T' ? "U" : flag[2] ? "X" : ""),
                      .archive = writer.bytes(), .tail = std::string(flag) + " OUT\\"};
            c.before = {{"OLD.TXT", "old"}};
            c.level = 2;
            // The target folder is not put in front of the names: nothing is written there.
            c.out = "note\r\n" + extracting("OLD.TXT", 1) + extracting("SUB\\B.TXT", 1) +
                    extracting("DIR", 0) + extracting("C.TXT", 1) +
                    extracting("BAD.TXT", 1, false) + summary(5) + FOUND_ERRORS;
            c.after = c.before;
            add(c);
        }
    }

    // Quiet: nothing at all is printed, whatever happens; the level is unchanged.
    Bytes one_file = archive_of({{"A.TXT", "alpha"}}, "comment\n");
    add({.name = "QUIET", .archive = one_file, .tail = "-*", .quiet = true,
         .after = {{"A.TXT", "alpha"}}});
    add({.name = "QUIETSK", .archive = one_file, .tail = "-*", .before = {{"A.TXT", "old"}},
         .level = 1, .quiet = true, .after = {{"A.TXT", "old"}}});
    add({.name = "QUIETBAD", .archive = one_file, .tail = "-x -*", .level = 2, .quiet = true});
    add({.name = "QUIETCUT", .archive = Bytes(100, 0), .tail = "-*", .level = 2, .quiet = true});

    // Bad parameters: one report after the banner, level 2, nothing opened.
    int bad_number = 0;
    for (const char* tail : {"-", "-x", "/t", "OUT", "A\\ B\\", "-x -y Z", "OUT/"}) {
        add({.name = "BADPAR" + std::to_string(++bad_number), .archive = one_file, .tail = tail,
             .level = 2, .out = BAD_PARAMETER, .processing = false});
    }

    // The command tail: blanks, tabs, quotes and escaped quotes, seen through the switches and
    // the target folder they yield. DOSBox's shell pairs double quotes to find the redirection
    // of the output, hence every tail has an even number of them.
    const std::string into_x = "comment\r\n" + extracting("X\\A.TXT", 1) + summary(1);
    const std::string into_here = "comment\r\n" + extracting("A.TXT", 1) + summary(1);
    auto cannot_open = [](const std::string& path) {
        return "comment\r\n" + skipped("Can't open file. ", path) + summary(0) + FOUND_ERRORS;
    };
    const std::map<std::string, std::string> old_a = {{"A.TXT", "old"}};
    const std::map<std::string, std::string> new_a = {{"A.TXT", "alpha"}};
    DosCase tails[] = {
        // Runs of blanks and tabs separate arguments.
        {.tail = "   -o     X\\   ", .out = into_x, .after = {{"X/A.TXT", "alpha"}},
         .folders_after = {"X"}},
        {.tail = "-o\tX\\", .out = into_x, .after = {{"X/A.TXT", "alpha"}}, .folders_after = {"X"}},
        {.tail = "\t\tX\\\t", .out = into_x, .after = {{"X/A.TXT", "alpha"}},
         .folders_after = {"X"}},
        // A quoted switch works; blanks belong to a quoted argument, so the -o after -* inside
        // the same quotes is never seen.
        {.tail = "\"-*\"", .quiet = true, .after = new_a},
        {.tail = "\"-* -o\"", .before = old_a, .level = 1, .quiet = true, .after = old_a},
        {.tail = "-* -o", .before = old_a, .quiet = true, .after = new_a},
        // An empty quoted argument is none at all.
        {.tail = "\"\" -o \"\"", .before = old_a, .out = into_here, .after = new_a},
        // A quote ends the argument before it: -o, then the target Q:.
        {.tail = "-o\"Q:\"", .level = 2, .out = cannot_open("Q:A.TXT")},
        // \" is a quote inside an argument, quoted or not.
        {.tail = "\"A\\\"B\\\":\"", .level = 2, .out = cannot_open("A\"B\":A.TXT")},
        {.tail = "\\\"A\\\"B:", .level = 2, .out = cannot_open("\"A\"B:A.TXT")},
        // Y" (the quote is escaped), not the folder Y\.
        {.tail = "-o \"Y\\\"", .level = 2, .out = BAD_PARAMETER, .processing = false},
    };
    int tail_number = 0;
    for (DosCase& c : tails) {
        c.name = "TAIL" + std::to_string(++tail_number);
        c.archive = one_file;
        add(c);
    }

    // Each fatal message, and a half-written file removed by it.
    {
        ArchiveWriter writer;
        writer.add_main_header("");
        writer.add_stored_file("DONE", bytes("done"), STAMP);
        Header header;
        header.name = "CUT.BIN";
        header.compressed_size = 100000;   // more than the archive holds
        writer.add_entry(header, pattern(60000));
        add({.name = "CUT", .archive = writer.bytes(), .level = 2,
             .out = extracting("DONE", 1) + line_start("CUT.BIN") + ".." + READ_ERROR,
             .after = {{"DONE", "done"}}});
    }
    {
        Bytes damaged = archive_of({{"A", "a"}}, "c\n");
        // The entry's name: behind the main header (the whole of an archive without entries
        // but its 4-byte end marker), the entry's id and size (4) and fixed part (30).
        damaged[archive_of({}, "c\n").size() - 4 + 4 + 30] ^= 0x20;
        add({.name = "HDRCRC", .archive = damaged, .level = 2,
             .out = "c\r\n\r\nHeader data error!\r\n"});
    }
    add({.name = "AT9000", .archive = one_file, .offset = 9000, .level = 2, .out = BAD_HEADER});
    add({.name = "SHORT", .archive = Bytes(100, 0), .level = 2, .out = READ_ERROR});
    {
        ArchiveWriter writer;
        writer.add_main_header("");
        Header header;
        header.name = "NOISE";
        header.method = 1;
        Bytes noise(64, 0xFF);   // a code-length count beyond the symbol count
        header.compressed_size = header.original_size = static_cast<uint32_t>(noise.size());
        writer.add_entry(header, noise);
        writer.add_end_marker();
        add({.name = "BADDATA", .archive = writer.bytes(), .level = 2,
             .out = line_start("NOISE") + "\r\nBad file data\r\n"});
    }
    {
        // A skip and a CRC mismatch in one run: the errors decide the level.
        ArchiveWriter writer;
        writer.add_main_header("");
        writer.add_stored_file("EXISTS", bytes("e"), STAMP);
        writer.add_entry({.timestamp = STAMP, .compressed_size = 4, .data_crc = 0xBADC0DE,
                          .name = "WRONG.TXT"},
                         bytes("data"));
        writer.add_end_marker();
        add({.name = "CRCERR", .archive = writer.bytes(), .before = {{"EXISTS", "x"}},
             .level = 2,
             .out = skipped("File already exists. ", "EXISTS") +
                    extracting("WRONG.TXT", 1, false) + summary(1) + FOUND_ERRORS,
             .after = {{"EXISTS", "x"}, {"WRONG.TXT", "data"}}});
    }
    {   // Ctrl-Break while a file is written: the message, level 1, the file removed; quiet
        // the same without the message.
        Bytes archive = archive_of({{"BIG.BIN", std::string(70000, 'b')}});
        add({.name = "BREAK", .archive = archive, .helper = ctrl_break_at_first_file_write(),
             .level = 1, .out = line_start("BIG.BIN") + "Ctl Break!\r\n"});
        add({.name = "BREAKQ", .archive = archive, .tail = "-*",
             .helper = ctrl_break_at_first_file_write(), .level = 1, .quiet = true});
    }
    {   // A full disk: a 160 KB floppy image mounted as A: takes five pieces of 26624 bytes of
        // the second file and part of a sixth; the half-written file is removed.
        ArchiveWriter writer;
        writer.add_main_header("");
        writer.add_stored_file("DONE.TXT", pattern(1000), STAMP);
        writer.add_stored_file("BIG.BIN", pattern(200000), STAMP);
        writer.add_end_marker();
        add({.name = "DISKFULL", .archive = writer.bytes(), .tail = "A:", .level = 2,
             .out = extracting("A:DONE.TXT", 1) + line_start("A:BIG.BIN") + "....." +
                    "\r\nCan't write file!  Disk full?\r\n",
             .check = "if exist A:\\BIG.BIN echo left", .check_out = ""});
    }
    add({.name = "CANTOPEN",
         .archive = archive_of({{"ISDIR", "1"}, {"AFILE\\INSIDE", "2"}, {"OK", "3"}}),
         .tail = "-o", .before = {{"AFILE", "x"}}, .folders_before = {"ISDIR"}, .level = 2,
         .out = skipped("Can't open file. ", "ISDIR") +
                skipped("Can't open file. ", "AFILE\\INSIDE") + extracting("OK", 1) +
                summary(1) + FOUND_ERRORS,
         .after = {{"AFILE", "x"}, {"OK", "3"}}, .folders_after = {"ISDIR"}});

    {   // Names that would leave the target folder, or write to a DOS device, are refused.
        const char* refused[] = {"..\\UP.TXT", "A\\..\\..\\UP.TXT", "\\ABS.TXT", "C:DRIVE.TXT",
                                 "CON", "con.txt", "A\\NUL.TXT", "Prn", "AUX.DAT",
                                 "COM1", "com4.x", "LPT1", "LPT3.TXT", "SUB\\LPT2\\X.TXT"};
        const char* allowed[] = {"CONX", "COM5", "LPT4.TXT", "XNUL", "NULL.TXT", "COM"};
        ArchiveWriter writer;
        writer.add_main_header("");
        std::string out;
        DosCase c{.name = "UNSAFE"};
        for (const char* name : refused) {
            writer.add_stored_file(name, bytes("no"), STAMP);
            out += skipped("Unsafe name. ", name);
        }
        for (const char* name : allowed) {
            writer.add_stored_file(name, bytes(name), STAMP);
            out += extracting(name, 1);
            c.after[name] = name;
        }
        writer.add_end_marker();
        c.archive = writer.bytes();
        c.level = 2;
        c.out = out + summary(static_cast<int>(std::size(allowed))) + FOUND_ERRORS;
        add(c);
    }

    {   // A self-extracting file made by kozpack --dos, at the smallest level.
        test::TempDir dir;
        fs::create_directories(dir / "PACKED/SUB");
        Bytes book = text_lines(150000);
        test::write_file(dir / "PACKED/BOOK.TXT", text(book));
        test::write_file(dir / "PACKED/SHORT.TXT", "short text");
        test::write_file(dir / "PACKED/SUB/E.TXT", "");
        test::RunOptions in_dir;
        in_dir.cwd = dir.path();
        test::RunResult made = test::run_program(
            KOZPACK_PATH,
            {"create", "-q", "-9", "--dos", "--comment", "Made by kozpack", "-o", "K.EXE", "PACKED"},
            in_dir);
        DosCase c{.name = "KOZPACK", .made = test::read_file(dir / "K.EXE")};
        // Folders come before what they hold, names in order; BOOK.TXT is compressed (a dot per
        // full window), SHORT.TXT stored (a dot per piece). Should kozpack fail, its message
        // stands in the expected output, where the comparison shows it.
        c.out = (made.status == 0 ? "Made by kozpack\r\n" : made.err) + extracting("PACKED", 0) +
                extracting("PACKED\\BOOK.TXT", 5) + extracting("PACKED\\SHORT.TXT", 1) +
                extracting("PACKED\\SUB", 0) + extracting("PACKED\\SUB\\E.TXT", 0) + summary(5);
        c.after = {{"PACKED/BOOK.TXT", text(book)},
                   {"PACKED/SHORT.TXT", "short text"},
                   {"PACKED/SUB/E.TXT", ""}};
        c.folders_after = {"PACKED", "PACKED/SUB"};
        add(c);
    }

    // Where the archive may start: the first offset the scan tries (5000, or right behind a
    // longer program) and the last.
    const std::string extracted_a = "comment\r\n" + extracting("A.TXT", 1) + summary(1);
    add({.name = "ATFIRST", .archive = one_file, .out = extracted_a,
         .after = {{"A.TXT", "alpha"}}});
    add({.name = "AT8999", .archive = one_file, .offset = 8999, .out = extracted_a,
         .after = {{"A.TXT", "alpha"}}});

    {   // A processor older than a 386: DOSBox has none, so the loader's check is made to fail
        // (its `jle` to the message becomes a `jmp`). One line, status 2, nothing unpacked or
        // extracted.
        Bytes stub = test::to_bytes(test::read_file(KOZMINI_EXE_PATH));
        const Bytes check = {0x9C, 0xB8, 0x00, 0x70, 0x50, 0x9D, 0x9C, 0x58, 0x9D, 0x80, 0xE4,
                             0xF0, 0x7E};
        const size_t jump = 32 + check.size() - 1;
        if (stub.size() > jump && std::equal(check.begin(), check.end(), stub.begin() + 32))
            stub[jump] = 0xEB;
        const Bytes sfx = pack::make_sfx(stub, 5000, one_file);
        add({.name = "OLDCPU", .made = std::string(sfx.begin(), sfx.end()), .level = 2,
             .out = "Needs a 386 or later.\r\n", .with_banner = false});
    }

    // Cases that need a program shorter than 5000 bytes, which the Linux stub is not. An own
    // file of 5000 or 5001 bytes is too short to hold a header id and size at the first offset.
    // A main header that begins before offset 5000 and ends inside the range is not seen: the
    // scan takes the entry behind it for the main header and the entry's data for its first
    // header.
    for (size_t size : {5000, 5001}) {
        add({.name = "OWN" + std::to_string(size), .offset = size, .level = 2,
             .out = READ_ERROR});
    }
    {
        ArchiveWriter writer;
        writer.add_main_header("main comment\n");
        Header entry;
        entry.name = "E";
        entry.comment = "entry comment\n";
        Bytes data(40, 0x11);
        entry.compressed_size = 40;
        entry.data_crc = pack::crc32(data);
        writer.add_entry(entry, data);
        writer.add_end_marker();
        const size_t program = test::read_file(KOZMINI_EXE_PATH).size();
        add({.name = "EARLY", .archive = writer.bytes(),
             .offset = std::max<size_t>(4990, program), .level = 2,
             .out = "entry comment\r\n" + std::string(BAD_HEADER)});
    }

    // DOS 2.11 leaves the program's name at the top of memory, which DOSBox does not: a small
    // program puts it there first. Only a name ending in upper-case EXE is believed; otherwise,
    // and on other DOS 2 versions, the program opens KOZAUTO.EXE in the current folder.
    add({.name = "DOS211", .archive = one_file, .dos_version = "2 11",
         .helper = memory_name_planter("C:\\DOS211\\SFX.EXE"), .own_path = "C:\\DOS211\\SFX.EXE",
         .out = extracted_a, .after = {{"A.TXT", "alpha"}}});
    add({.name = "DOS211LC", .archive = one_file, .dos_version = "2 11",
         .helper = memory_name_planter("C:\\DOS211LC\\SFX.exe"), .level = 1,
         .out = "Can't open KOZAUTO.EXE\r\n", .processing = false});
    add({.name = "DOS211NO", .archive = one_file, .program = "KOZAUTO.EXE",
         .dos_version = "2 11", .helper = memory_name_planter("EX"), .own_path = "KOZAUTO.EXE",
         .out = extracted_a, .after = {{"A.TXT", "alpha"}}});
    add({.name = "DOS20", .archive = one_file, .dos_version = "2 0",
         .helper = memory_name_planter("C:\\DOS20\\SFX.EXE"), .level = 1,
         .out = "Can't open KOZAUTO.EXE\r\n", .processing = false});
    return cases;
}

// Names the case in gtest's messages, instead of a dump of its bytes.
void PrintTo(const DosCase& c, std::ostream* out) { *out << c.name << " (" << c.tail << ")"; }

const std::vector<DosCase>& dos_cases() {
    static const std::vector<DosCase> cases = make_dos_cases();
    return cases;
}

std::string slashes_to_dos(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

class DosStub : public ::testing::TestWithParam<DosCase> {
public:
    static void SetUpTestSuite() {
        drive_ = new test::TempDir;
        const Bytes stub = test::to_bytes(test::read_file(KOZMINI_EXE_PATH));
        std::string batch = "@echo off\r\n";
        for (const DosCase& c : dos_cases()) {
            std::string folder = *drive_ / c.name;
            fs::create_directories(folder);
            size_t offset = c.offset != 0 ? c.offset : std::max<size_t>(5000, stub.size());
            Bytes sfx = c.made.empty() ? pack::make_sfx(stub, offset, c.archive)
                                       : test::to_bytes(c.made);
            if (sfx.empty()) continue;   // the test reports it
            test::write_file(folder + "/" + c.program, std::string(sfx.begin(), sfx.end()));
            for (const std::string& sub : c.folders_before) fs::create_directories(folder + "/" + sub);
            for (const auto& [path, content] : c.before) test::write_file(folder + "/" + path, content);

            batch += "cd \\" + c.name + "\r\n";
            if (!c.helper.empty()) {
                test::write_file(folder + "/HELPER.COM", c.helper);
                batch += "HELPER.COM\r\n";
            }
            if (!c.dos_version.empty()) batch += "ver set " + c.dos_version + "\r\n";
            batch += c.program + (c.tail.empty() ? "" : " " + c.tail) + " > \\" + c.name + ".OUT\r\n";
            // IF ERRORLEVEL n holds for n and above; the redirection of `echo` would empty the
            // file even when the IF fails, hence the level is gathered first and written once.
            batch += "set L=0\r\nif errorlevel 1 set L=1\r\nif errorlevel 2 set L=2\r\n"
                     "if errorlevel 3 set L=3\r\n";
            batch += "echo %L%> \\" + c.name + ".LVL\r\n";
            if (!c.dos_version.empty()) batch += "ver set 5 0\r\n";
            if (!c.check.empty()) batch += c.check + "> \\" + c.name + ".CHK\r\n";
        }
        batch += "cd \\\r\necho done> DONE.TXT\r\n";
        test::write_file(*drive_ / "RUN.BAT", batch);

        test::write_file(*drive_ / "FLOPPY.IMG", floppy_image());
        std::string config = *drive_ / "dosbox.conf";
        test::write_file(config,
                         "[dosbox]\nmemsize=4\n[cpu]\ncore=normal\ncycles=max\n"
                         "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n"
                         "[autoexec]\nmount c \"" + drive_->path() + "\"\n"
                         "imgmount a \"" + (*drive_ / "FLOPPY.IMG") + "\" -t floppy\n"
                         "c:\ncall RUN.BAT\nexit\n");
        // HOME: DOSBox writes its own settings file there on the first start.
        std::string command = "cd '" + drive_->path() + "' && HOME='" + drive_->path() +
                              "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox "
                              "-conf dosbox.conf -exit > dosbox.log 2>&1";
        session_status_ = std::system(command.c_str());
    }

    static void TearDownTestSuite() {
        delete drive_;
        drive_ = nullptr;
    }

protected:
    static test::TempDir* drive_;
    static int session_status_;
};

test::TempDir* DosStub::drive_ = nullptr;
int DosStub::session_status_ = -1;

// Every file and folder below `root`, '/' separated; files with their contents.
void list_tree(const std::string& root, std::map<std::string, std::string>& files,
               std::vector<std::string>& folders) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_directory())
            folders.push_back(relative);
        else
            files[relative] = test::read_file(entry.path().string());
    }
}

TEST_P(DosStub, Run) {
    const DosCase& c = GetParam();
    size_t stub_size = test::read_file(KOZMINI_EXE_PATH).size();
    ASSERT_LE(stub_size, c.offset != 0 ? c.offset : std::max<size_t>(5000, stub_size))
        << "the stub does not fit before the archive";
    ASSERT_EQ(session_status_, 0) << test::read_file(*drive_ / "dosbox.log");
    ASSERT_EQ(test::read_file(*drive_ / "DONE.TXT"), "done\r\n") << "the session did not finish";
    EXPECT_EQ(test::read_file(*drive_ / (c.name + ".OUT")), c.expected_output());
    EXPECT_EQ(test::read_file(*drive_ / (c.name + ".LVL")), std::to_string(c.level) + "\r\n");

    if (!c.check.empty()) {
        EXPECT_EQ(test::read_file(*drive_ / (c.name + ".CHK")), c.check_out) << c.check;
    }

    std::map<std::string, std::string> files;
    std::vector<std::string> folders;
    list_tree(*drive_ / c.name, files, folders);
    ASSERT_EQ(files.erase(c.program), 1u) << "the program file is gone";
    if (!c.helper.empty()) files.erase("HELPER.COM");
    std::vector<std::string> expected_folders = c.folders_after;
    std::sort(folders.begin(), folders.end());
    std::sort(expected_folders.begin(), expected_folders.end());
    EXPECT_EQ(folders, expected_folders);
    // Compared as lists of names first, so that a difference shows as names, not contents.
    std::vector<std::string> names, expected_names;
    for (const auto& [path, content] : files) names.push_back(path);
    for (const auto& [path, content] : c.after) expected_names.push_back(path);
    ASSERT_EQ(names, expected_names);
    for (const auto& [path, content] : c.after)
        EXPECT_TRUE(files[path] == content) << slashes_to_dos(path) << " differs";
}

INSTANTIATE_TEST_SUITE_P(Session, DosStub, ::testing::ValuesIn(dos_cases()),
                         [](const ::testing::TestParamInfo<DosCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace koz
