// name_list.cpp - read whole, then split.
#include "pack/build/name_list.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace koz::pack {

// Each name runs from `start` to the next separator or to the end of the text. Two separators in a
// row give stop == start, so that empty name is skipped. Example: "a\n\nb" gives "a", then an
// empty stretch at 2 that is dropped, then "b" once the final find fails.
void split_name_list(const std::string& text, bool null_separated,
                     std::vector<std::string>& names) {
    const char end = null_separated ? '\0' : '\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find(end, start);
        if (stop == std::string::npos) stop = text.size();
        if (stop > start) names.push_back(text.substr(start, stop - start));
        // When the last name runs to the end of the text, start becomes size + 1, which ends the
        // loop.
        start = stop + 1;
    }
}

bool read_name_list(const std::string& source, bool null_separated, const std::string& what,
                    std::vector<std::string>& names, std::string& error) {
    // The standard input was not opened here, so it is never closed, neither on success nor on
    // error.
    const bool standard_input = source == "-";
    const int fd = standard_input ? STDIN_FILENO : open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string shown = standard_input ? "the standard input" : source;
    if (fd < 0) {
        error = "cannot read " + what + " " + shown + ": " + strerror(errno);
        return false;
    }
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + what + " " + shown + ": " + strerror(errno);
            if (!standard_input) close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    if (!standard_input) close(fd);
    // The text is split only once all of it is in, so a name never breaks across two 64 KiB reads.
    split_name_list(text, null_separated, names);
    return true;
}

}  // namespace koz::pack
