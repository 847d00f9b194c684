// selection.h - which entries the names given on kozpack's command line select.
//
// Hosted code (the packer). Owns one flag per name: whether it selected anything yet.
#pragma once

#include <string>
#include <vector>

#include "pack/inspect/entry_text.h"

namespace koz::pack {

// All entries when no name is given; else those a name or pattern selects (name_selected).
class Selection {
public:
    explicit Selection(const std::vector<std::string>& names)
        : names_(names), used_(names.size(), false) {}
    bool selects(const char* stored) {
        if (names_.empty()) return true;
        bool any = false;
        for (size_t i = 0; i < names_.size(); ++i) {
            if (name_selected(names_[i], stored)) {
                used_[i] = true;
                any = true;
            }
        }
        return any;
    }
    // "" when every name selected something; else the error line for the first that did not.
    std::string unused(const std::string& file) const {
        for (size_t i = 0; i < names_.size(); ++i)
            if (!used_[i]) return file + ": no entry matches " + names_[i];
        return "";
    }

private:
    const std::vector<std::string>& names_;
    std::vector<bool> used_;
};

}  // namespace koz::pack
