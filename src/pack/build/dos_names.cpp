// dos_names.cpp - the component rules, applied to each component of a '\' separated name.
#include "pack/build/dos_names.h"

#include <string.h>

#include <map>
#include <set>

#include "extract/paths.h"

namespace koz::pack {

namespace {

constexpr size_t BASE_LIMIT = 8;
constexpr size_t EXTENSION_LIMIT = 3;
// Besides control characters and bytes outside ASCII.
constexpr const char* REFUSED = "\"*+,/:;<=>?[]|";

bool refused(unsigned char c) {
    return c < 0x20 || c >= 0x7F || strchr(REFUSED, c) != nullptr;
}

std::vector<std::string> split(const std::string& name) {
    std::vector<std::string> components;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find('\\', start);
        components.push_back(name.substr(start, end - start));
        if (end == std::string::npos) return components;
        start = end + 1;
    }
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string written_component(const std::string& component) {
    std::string kept;
    for (char c : component)
        if (c != ' ') kept += c;
    kept = upper(kept);
    const size_t dot = kept.find('.');
    const std::string base = kept.substr(0, std::min(dot, BASE_LIMIT));
    const std::string extension =
        dot == std::string::npos ? "" : kept.substr(dot + 1, EXTENSION_LIMIT);
    return extension.empty() ? base : base + "." + extension;
}

bool is_device(const std::string& component) {
    return is_device_name(component.data(), component.data() + component.size());
}

std::string component_problem(const std::string& component) {
    for (unsigned char c : component)
        if (refused(c)) return "a character DOS refuses";
    // Taken inside a folder, refused at the top: DOS's handling differs by place.
    if (!component.empty() && component[0] == ' ') return "a blank at its start";
    const size_t dot = component.find('.');
    if (dot != std::string::npos && component.find('.', dot + 1) != std::string::npos)
        return "more than one dot";
    const std::string written = written_component(component);
    if (written.empty() || written == ".") return "no letters but blanks and a dot";
    if (is_device(component) || is_device(written)) return "a DOS device name";
    return "";
}

std::string join(const std::vector<std::string>& components) {
    std::string name;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) name += '\\';
        name += components[i];
    }
    return name;
}

// A component DOS takes as it is, but for the case.
bool is_plain_83(const std::string& component) {
    return component_problem(component).empty() && component.find(' ') == std::string::npos &&
           upper(component) == written_component(component) && component[0] != '.';
}

// The letters a new 8.3 name is made of: upper case, no blanks or refused characters, no
// leading dots; the base without its dots, the extension after the last dot.
void name_parts(const std::string& component, std::string& base, std::string& extension) {
    std::string clean;
    for (char c : upper(component)) {
        if (c == ' ') continue;
        clean += refused(static_cast<unsigned char>(c)) ? '_' : c;
    }
    clean.erase(0, clean.find_first_not_of('.'));
    const size_t dot = clean.rfind('.');
    extension = dot == std::string::npos ? "" : clean.substr(dot + 1, EXTENSION_LIMIT);
    base.clear();
    for (char c : clean.substr(0, dot))
        if (c != '.') base += c;
    if (base.empty()) base.push_back('_');
}

std::string numbered(const std::string& base, const std::string& extension, int number) {
    std::string tail(1, '~');
    tail += std::to_string(number);
    std::string name = base.substr(0, BASE_LIMIT - tail.size());
    name += tail;
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

}  // namespace

std::string dos_name_problem(const std::string& name) {
    const std::vector<std::string> components = split(name);
    for (size_t i = 0; i < components.size(); ++i) {
        // A folder's name may end in a separator: nothing follows it.
        if (components[i].empty() && i + 1 == components.size() && i > 0) return "";
        const std::string problem = component_problem(components[i]);
        if (!problem.empty()) return problem + " (" + components[i] + ")";
    }
    return "";
}

std::string dos_written_name(const std::string& name) {
    std::vector<std::string> components = split(name);
    for (std::string& component : components) component = written_component(component);
    return join(components);
}

std::vector<std::string> dos_short_names(const std::vector<std::string>& names) {
    // Every folder and file that a name stands for, by its long path; a name's folders first.
    std::vector<std::string> paths;
    std::map<std::string, std::string> parent_of, short_of;
    for (const std::string& name : names) {
        std::string path;
        for (const std::string& component : split(name)) {
            const std::string parent = path;
            if (!path.empty()) path += '\\';
            path += component;
            if (parent_of.emplace(path, parent).second) paths.push_back(path);
        }
    }
    auto last = [](const std::string& path) { return path.substr(path.rfind('\\') + 1); };
    std::map<std::string, std::set<std::string>> taken;  // by the long path of the folder
    // Names that are 8.3 already are kept first, so that no made name takes theirs.
    for (const std::string& path : paths) {
        const std::string component = last(path);
        if (is_plain_83(component) && taken[parent_of[path]].insert(upper(component)).second)
            short_of[path] = upper(component);
    }
    for (const std::string& path : paths) {
        if (short_of.count(path)) continue;
        std::string base, extension;
        name_parts(last(path), base, extension);
        std::set<std::string>& used = taken[parent_of[path]];
        for (int number = 1;; ++number) {
            const std::string candidate = numbered(base, extension, number);
            if (used.insert(candidate).second) {
                short_of[path] = candidate;
                break;
            }
        }
    }
    std::vector<std::string> shortened;
    for (const std::string& name : names) {
        std::vector<std::string> components;
        std::string path;
        for (const std::string& component : split(name)) {
            if (!path.empty()) path += '\\';
            path += component;
            components.push_back(short_of[path]);
        }
        shortened.push_back(join(components));
    }
    return shortened;
}

}  // namespace koz::pack
