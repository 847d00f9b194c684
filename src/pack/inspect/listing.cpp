// listing.cpp - kozpack list: a table, or one JSON document, of an archive's entries.
//
// Hosted code (the packer). Owns no memory beyond the lines it builds. Reads the headers
// through the core (read_header) and passes over the data unread, but for a symbolic link's,
// which is its target.
#include "pack/inspect/inspect.h"

#include <stdio.h>

#include <string>

#include "archive/reader.h"
#include "base/format.h"
#include "extract/extract.h"
#include "output/output.h"
#include "pack/build/dos_time.h"
#include "pack/inspect/core_session.h"
#include "pack/inspect/entry_checks.h"
#include "pack/inspect/entry_text.h"

namespace koz::pack {

namespace {

std::string attribute_letters(uint16_t attributes) {
    std::string letters = ".....";
    if (attributes & ATTR_READ_ONLY) letters[0] = 'R';
    if (attributes & ATTR_HIDDEN) letters[1] = 'H';
    if (attributes & ATTR_SYSTEM) letters[2] = 'S';
    if (attributes & ATTR_DIRECTORY) letters[3] = 'D';
    if (attributes & ATTR_ARCHIVE) letters[4] = 'A';
    return letters;
}

std::string ratio_text(uint64_t packed, uint64_t original) {
    if (original == 0) return "-";
    char text[16];
    snprintf(text, sizeof text, "%u%%",
             static_cast<unsigned>((packed * 100 + original / 2) / original));
    return text;
}

std::string method_text(uint16_t method) {
    if (method == METHOD_STORED) return "stored";
    return method == 1 ? "lz77" : "lz77:" + std::to_string(method);
}

// "drwxr-x---" for a mode: the type, then read, write and execute for owner, group and others,
// with setuid, setgid and sticky shown as ls shows them.
std::string mode_letters(uint32_t mode) {
    std::string letters = "----------";
    const uint32_t type = mode & 0170000;
    letters[0] = type == 0040000 ? 'd' : type == 0120000 ? 'l' : type == 0100000 ? '-' : '?';
    const char* rwx = "rwx";
    for (int bit = 0; bit < 9; ++bit)
        if (mode & (0400u >> bit)) letters[1 + bit] = rwx[bit % 3];
    const struct {
        uint32_t bit;
        int at;
        char with_x, without_x;
    } specials[] = {{04000, 3, 's', 'S'}, {02000, 6, 's', 'S'}, {01000, 9, 't', 'T'}};
    for (const auto& special : specials)
        if (mode & special.bit)
            letters[special.at] = letters[special.at] == 'x' ? special.with_x : special.without_x;
    return letters;
}

// The second line of an entry with the tagged extended header: the exact time under the DOS
// date and time, then the mode and the owner's ids.
std::string unix_meta_line(const UnixMeta& meta) {
    char octal[16];
    snprintf(octal, sizeof octal, "%04o", meta.mode & 07777);
    return std::string(34, ' ') + format_exact_time(meta.seconds, meta.nanoseconds) + " " +
           mode_letters(meta.mode) + " " + octal + " " + std::to_string(meta.owner) + ":" +
           std::to_string(meta.group);
}

// The tagged extended header in the JSON listing: the mode in octal, the exact time in UTC.
std::string unix_meta_json(const UnixMeta& meta) {
    char octal[16];
    snprintf(octal, sizeof octal, "%04o", meta.mode & 07777);
    return std::string("{\"mode\": \"") + octal + "\", \"modified\": \"" +
           iso_exact_time(meta.seconds, meta.nanoseconds) +
           "\", \"owner\": " + std::to_string(meta.owner) +
           ", \"group\": " + std::to_string(meta.group) + "}";
}

bool is_link(const EntryHeader& entry) {
    return entry.has_unix_meta && (entry.unix_meta.mode & UNIX_MODE_TYPE) == UNIX_MODE_LINK;
}

// Reads a link's target from its data, as the extractors gather it in the window, or passes
// over the data of any other entry. A target too long for the extractors is not read (it
// stays empty), and neither is the data of any other entry.
bool read_link_or_pass_over(CoreSession& session, std::string& target, std::string& error) {
    const EntryHeader& entry = entry_header;
    if (!is_link(entry) || entry.file_type == FILE_TYPE_DIRECTORY ||
        static_cast<uint32_t>(entry.original_size | entry.compressed_size) >=
            static_cast<uint32_t>(LINK_TARGET_LIMIT))
        return session.pass_over_entry(error);
    const size_t length = static_cast<size_t>(entry.original_size);
    if (!session.run([] { move_entry_data(); }, error)) return false;
    target.assign(reinterpret_cast<const char*>(window), length);
    return true;
}

}  // namespace

int list_archive(const std::string& file, ListFormat format, std::ostream& out,
                 std::string& error) {
    // Test only: a link's data is read, and must go nowhere.
    CoreOptions options;
    options.test_only = true;
    CoreSession session(file, options);
    const bool json = format == ListFormat::json;
    if (!session.open(error)) {
        // A script reading the document gets one whatever happened.
        if (json)
            out << "{\"archive\": " << json_text(file) << ", \"error\": " << json_text(error)
                << "}\n";
        return session.failure_status();
    }
    if (json) {
        out << "{\"archive\": " << json_text(file) << ", \"offset\": " << session.offset()
            << ", \"comment\": " << json_text(session.comment()) << ",\n \"entries\": [";
    } else {
        print_heading(file, session, out);
        if (!session.comment().empty()) {
            out << "Comment:\n" << session.comment();
            if (session.comment().back() != '\n') out << "\n";
        }
        out << "      Size     Packed Ratio Method Date       Time     Attr  CRC-32   Name\n"
               "---------- ---------- ----- ------ ---------- -------- ----- -------- ----\n";
    }
    uint64_t total_size = 0, total_packed = 0;
    size_t files = 0, folders = 0;
    // Ends the JSON document, with the reason when the listing is cut short or fails.
    const auto close_json = [&](const std::string& reason) {
        out << (files + folders == 0 ? "" : "\n") << "]";
        if (!reason.empty()) out << ", \"error\": " << json_text(reason);
        out << "}\n";
    };
    const auto stopped = [&] {
        if (json) close_json(error);
        return session.failure_status();
    };
    for (;;) {
        int16_t more = 0;
        if (!session.run([&] { more = read_header(); }, error)) return stopped();
        if (more == 0) break;
        const EntryHeader& entry = entry_header;
        const bool folder = entry.file_type == FILE_TYPE_DIRECTORY;
        // The stub reads no data for a folder, whatever its sizes say, and neither does this.
        const uint64_t packed = folder ? 0 : static_cast<uint32_t>(entry.compressed_size);
        const uint64_t size = folder ? 0
                              : entry.method == METHOD_STORED
                                  ? packed
                                  : static_cast<uint32_t>(entry.original_size);
        char crc[9];
        snprintf(crc, sizeof crc, "%08x", entry.data_crc);
        const bool link = !folder && is_link(entry);
        std::string target;
        // The header record stays as read: only the data is consumed.
        const std::string name = entry.name;
        const bool beyond_data = declares_beyond_honest_ratio(entry);
        if (!read_link_or_pass_over(session, target, error)) return stopped();
        if (json) {
            out << (files + folders == 0 ? "\n" : ",\n") << "  {\"name\": " << json_name(name)
                << ", \"type\": \"" << (folder ? "folder" : link ? "link" : "file")
                << "\", \"size\": " << size
                << ", \"packed\": " << packed << ", \"method\": \"" << method_text(entry.method)
                << "\", \"modified\": \"" << iso_timestamp(entry.timestamp)
                << "\", \"attributes\": \"" << attribute_letters(entry.attributes)
                << "\", \"crc32\": \"" << crc << "\"";
            if (link) out << ", \"link\": " << json_name(target);
            if (entry.has_unix_meta) out << ", \"unix\": " << unix_meta_json(entry.unix_meta);
            if (beyond_data) out << ", \"beyond_data\": true";
            out << "}";
        } else {
            char line[256];
            snprintf(line, sizeof line, "%10llu %10llu %5s %-6s %s %s %s ",
                     static_cast<unsigned long long>(size), static_cast<unsigned long long>(packed),
                     ratio_text(packed, size).c_str(),
                     folder ? "folder" : method_text(entry.method).c_str(),
                     format_dos_timestamp(entry.timestamp).c_str(),
                     attribute_letters(entry.attributes).c_str(), crc);
            out << line << shown_name(name) << (folder ? "/" : "");
            if (link) out << " -> " << shown_name(target);
            if (beyond_data) out << "  (!) " << BEYOND_HONEST;
            out << "\n";
            if (entry.has_unix_meta) out << unix_meta_line(entry.unix_meta) << "\n";
        }
        total_size += size;
        total_packed += packed;
        if (folder)
            ++folders;
        else
            ++files;
    }
    // The stub would not extract that entry: the archive is not sound, as test says too.
    if (session.main_header_is_an_entry()) error = session.damaged_main_header("listed");
    const int status = error.empty() ? STATUS_OK : STATUS_ERROR;
    if (json) {
        close_json(error);
        return status;
    }
    char line[256];
    snprintf(
        line, sizeof line,
        "---------- ---------- -----                                          ----\n"
        "%10llu %10llu %5s                                          %zu file%s, %zu folder%s\n",
        static_cast<unsigned long long>(total_size), static_cast<unsigned long long>(total_packed),
        ratio_text(total_packed, total_size).c_str(), files, files == 1 ? "" : "s", folders,
        folders == 1 ? "" : "s");
    out << line;
    return status;
}

}  // namespace koz::pack
