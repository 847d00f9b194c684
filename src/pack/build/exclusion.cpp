// exclusion.cpp - fnmatch over every run of a path's components.
#include "pack/build/exclusion.h"

#include <fnmatch.h>

namespace koz::pack {

void Exclusions::add(const std::string& pattern) {
    Pattern added{pattern, false, false};
    while (added.text.rfind("./", 0) == 0) added.text.erase(0, 2);
    if (!added.text.empty() && added.text[0] == '/') {
        added.anchored = true;
        added.text.erase(0, added.text.find_first_not_of('/'));
    }
    while (!added.text.empty() && added.text.back() == '/') {
        added.folders_only = true;
        added.text.pop_back();
    }
    // A pattern of nothing but slashes and dots would match every path or none: it is kept
    // as the empty text, which matches none.
    patterns_.push_back(added);
}

bool Exclusions::excludes(const std::string& path, bool is_directory) const {
    if (patterns_.empty()) return false;
    std::vector<size_t> starts{0}, ends;  // of each component
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        ends.push_back(i);
        starts.push_back(i + 1);
    }
    ends.push_back(path.size());
    for (const Pattern& pattern : patterns_) {
        if (pattern.text.empty()) continue;
        for (size_t first = 0; first < starts.size(); ++first) {
            if (pattern.anchored && first > 0) break;
            for (size_t last = first; last < ends.size(); ++last) {
                // Every component but the last is a folder the entry lies in.
                if (pattern.folders_only && last + 1 == ends.size() && !is_directory) continue;
                const std::string run = path.substr(starts[first], ends[last] - starts[first]);
                if (fnmatch(pattern.text.c_str(), run.c_str(), 0) == 0) return true;
            }
        }
    }
    return false;
}

}  // namespace koz::pack
