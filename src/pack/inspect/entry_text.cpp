// entry_text.cpp - names for listings, JSON and selection (see entry_text.h).
//
// Owns no memory.
#include "pack/inspect/entry_text.h"

#include <fnmatch.h>
#include <stdio.h>

#include "pack/build/dos_time.h"

namespace koz::pack {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one:
// a stray continuation byte, a cut sequence, an overlong form, a surrogate or a code point
// above U+10FFFF.
size_t utf8_length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string hex_escape(uint8_t value) {
    char text[5];
    snprintf(text, sizeof text, "\\x%02x", value);
    return text;
}

std::string with_slashes(const std::string& stored) {
    std::string name = stored;
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

// Appends text[i .. i+length) to `out` as JSON string content; control characters escaped.
void append_json_char(std::string& out, const std::string& text, size_t i, size_t length) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (length > 1) {
        out.append(text, i, length);
    } else if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c == '\n') {
        out += "\\n";
    } else if (c == '\r') {
        out += "\\r";
    } else if (c == '\t') {
        out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
        char escape[7];
        snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
    } else {
        out += static_cast<char>(c);
    }
}

}  // namespace

std::string shown_name(const std::string& stored) {
    const std::string name = with_slashes(stored);
    std::string shown;
    for (size_t i = 0; i < name.size();) {
        const size_t length = utf8_length(name, i);
        const uint8_t c = static_cast<uint8_t>(name[i]);
        // U+0080 .. U+009F, encoded C2 80 .. C2 9F: terminals act on some of them.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<uint8_t>(name[i + 1]) < 0xA0;
        if (length == 0 || c1 || c < 0x20 || c == 0x7F) {
            const size_t bytes = length == 0 ? 1 : length;
            for (size_t k = 0; k < bytes; ++k) {
                const uint8_t b = static_cast<uint8_t>(name[i + k]);
                shown += b == '\n' ? "\\n" : b == '\r' ? "\\r" : b == '\t' ? "\\t" : hex_escape(b);
            }
            i += bytes;
        } else {
            shown.append(name, i, length);
            i += length;
        }
    }
    return shown;
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        size_t length = utf8_length(text, i);
        if (length == 0) {
            out += '\\';  // JSON's escape for the backslash of \xHH
            out += hex_escape(static_cast<uint8_t>(text[i]));
            length = 1;
        } else {
            append_json_char(out, text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

bool name_selected(const std::string& pattern, const std::string& stored) {
    std::string wanted = with_slashes(pattern);
    while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
    // The name itself, then each folder it lies in, longest first.
    std::string candidate = with_slashes(stored);
    for (;;) {
        if (fnmatch(wanted.c_str(), candidate.c_str(), FNM_NOESCAPE) == 0) return true;
        const size_t slash = candidate.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        candidate.resize(slash);
    }
}

std::string json_name(const std::string& stored) { return json_text(with_slashes(stored)); }

std::string iso_timestamp(uint32_t dos_timestamp) {
    std::string text = format_dos_timestamp(dos_timestamp);
    const size_t blank = text.find(' ');
    if (blank != std::string::npos) text[blank] = 'T';
    return text;
}

}  // namespace koz::pack
