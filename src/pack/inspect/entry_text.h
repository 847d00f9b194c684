// entry_text.h - entry names and fields as kozpack shows them to people and to scripts.
//
// Hosted code (the packer). Owns no memory. A stored name is bytes in no particular character
// set with '\' separators; shown, its separators are '/', so a backslash in the shown text can
// only start an escape.
#pragma once

#include <stdint.h>

#include <string>

namespace koz::pack {

// The stored name with '/' separators, and with every byte that would break a line of a
// listing or the terminal escaped: control characters (C0, DEL and the C1 range) and bytes
// that are not valid UTF-8 become \n, \r, \t or \xHH. Valid UTF-8 text passes unchanged.
std::string shown_name(const std::string& stored);

// A JSON string literal, quotes included: valid UTF-8 as it is (quotes, backslashes and
// control characters as JSON escapes), each byte that is not valid UTF-8 as the text \xHH
// (in JSON source, \\xHH).
std::string json_text(const std::string& text);

// json_text of a stored name with '/' separators. The name cannot otherwise hold a backslash,
// so the \xHH escapes can be undone.
std::string json_name(const std::string& stored);

// Whether a shell-style pattern (*, ?, [...]; '\' or '/' as the separator) selects a stored
// name: it matches the whole name, or a folder the name lies in, so "docs" selects
// "docs\a.txt". '*' and '?' match separators too, so "*.h" finds headers in every folder.
bool name_selected(const std::string& pattern, const std::string& stored);

// "YYYY-MM-DDTHH:MM:SS" (ISO 8601, local time without a zone, as DOS keeps it).
std::string iso_timestamp(uint32_t dos_timestamp);

}  // namespace koz::pack
