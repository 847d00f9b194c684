// dos_names.cpp - the 8.3 rules, DOS's refused characters and device names, per component.
#include "pack/build/dos_names.h"

#include <string.h>

#include "extract/paths.h"

namespace koz::pack {

namespace {

constexpr size_t BASE_LIMIT = 8;
constexpr size_t EXTENSION_LIMIT = 3;
// Besides control characters; the blank included, which DOS's own tools cannot name.
constexpr const char* REFUSED = " \"*+,/:;<=>?[]|";

std::string component_problem(const std::string& component) {
    for (unsigned char c : component) {
        if (c < 0x20 || strchr(REFUSED, c) != nullptr)
            return "a character DOS refuses";
    }
    size_t dot = component.find('.');
    std::string base = component.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : component.substr(dot + 1);
    if (base.empty() || base.size() > BASE_LIMIT || extension.size() > EXTENSION_LIMIT ||
        extension.find('.') != std::string::npos)
        return "not an 8.3 name";
    if (is_device_name(component.data(), component.data() + component.size()))
        return "a DOS device name";
    return "";
}

}  // namespace

std::string dos_name_problem(const std::string& name) {
    size_t start = 0;
    for (;;) {
        size_t end = name.find('\\', start);
        std::string component = name.substr(start, end - start);
        // A folder's name may end in a separator: nothing follows it.
        if (component.empty() && end == std::string::npos && start != 0) return "";
        std::string problem = component_problem(component);
        if (!problem.empty()) return problem + " (" + component + ")";
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

}  // namespace koz::pack
