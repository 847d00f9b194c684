// exclusion.h - the --exclude patterns: which files and folders create leaves out.
//
// Hosted code (the packer). Owns the pattern texts. Patterns are shell-style (* ? [...] and
// \ to quote), as tar's --exclude takes them: `*` and `?` match '/' too, and a pattern
// matches when it matches the whole path below what is packed or any run of its components
// (so `build` leaves out every folder or file named build, with all that lies below it, and
// `*.o` every object file). A leading '/' ties a pattern to the start of the path; a final
// '/' lets it match folders only; a leading "./" is dropped.
#pragma once

#include <string>
#include <vector>

namespace koz::pack {

class Exclusions {
public:
    void add(const std::string& pattern);
    bool empty() const { return patterns_.empty(); }
    // `path`: the entry's path as it will be named, with '/' between its components.
    bool excludes(const std::string& path, bool is_directory) const;

private:
    struct Pattern {
        std::string text;
        bool anchored;      // only from the path's start
        bool folders_only;  // its last component must be a folder
    };
    std::vector<Pattern> patterns_;
};

}  // namespace koz::pack
