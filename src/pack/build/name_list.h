// name_list.h - the lists --files-from and --exclude-from read: one name a line, or names
// ended by NUL bytes (--null), from a file or from the standard input ("-").
//
// Hosted code (the packer). Owns nothing once it has returned.
#pragma once

#include <string>
#include <vector>

namespace koz::pack {

// Appends the names of `text` to `names`, split at '\n' (or at '\0' when `null_separated`);
// empty names are dropped. Names are taken as they are: no blanks are trimmed, no quotes
// removed, and a name that starts with '-' is a name, not an option.
void split_name_list(const std::string& text, bool null_separated,
                     std::vector<std::string>& names);

// Reads the list in `source` ("-": the standard input); false with a one-line `error` naming
// `what` ("file list", "exclusion list") when it cannot be read.
bool read_name_list(const std::string& source, bool null_separated, const std::string& what,
                    std::vector<std::string>& names, std::string& error);

}  // namespace koz::pack
