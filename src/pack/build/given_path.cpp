// given_path.cpp - split at '/', then cut the unsafe head.
#include "pack/build/given_path.h"

namespace koz::pack {

GivenName given_name(const std::string& path) {
    GivenName name;
    const bool absolute = !path.empty() && path[0] == '/';
    size_t start = 0;
    while (start <= path.size()) {
        size_t stop = path.find('/', start);
        if (stop == std::string::npos) stop = path.size();
        const std::string component = path.substr(start, stop - start);
        if (!component.empty() && component != ".") name.components.push_back(component);
        start = stop + 1;
    }
    size_t keep_from = 0;
    for (size_t i = 0; i < name.components.size(); ++i)
        if (name.components[i] == "..") keep_from = i + 1;
    std::string removed = absolute ? "/" : "";
    for (size_t i = 0; i < keep_from; ++i) removed += name.components[i] + "/";
    name.components.erase(name.components.begin(),
                          name.components.begin() + static_cast<std::ptrdiff_t>(keep_from));
    // With nothing left, the path is named after the folder it stands for instead: nothing
    // was removed from a name.
    if (!name.components.empty()) name.removed = removed;
    return name;
}

}  // namespace koz::pack
