// temporary_output.h - the file being written, beside the output, until it is complete.
//
// Hosted code (the packer). Owns one descriptor and its path. The file is made in the output's
// folder, so that the final rename stays on one file system, and becomes the output only
// through keep(); until then, leaving scope or a signal (signal_cleanup.h) removes it.
#pragma once

#include <sys/types.h>

#include <string>

namespace koz::pack {

// "DIR/.kozpack-XXXXXX" for an output in DIR: short, so that an output name of the longest
// length still leaves room for it.
std::string temporary_template(const std::string& output);

// The mode a new file gets from open(): 0777 or 0666 without the umask.
mode_t creation_mode(bool executable);

// "what path: reason" from errno, the form of every file error the packer reports.
std::string describe_errno(const std::string& what, const std::string& path);

class TemporaryOutput {
public:
    TemporaryOutput() = default;
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    ~TemporaryOutput() { discard(); }

    // `slot` is the signal-cleanup slot that covers the file while it exists.
    bool create(const std::string& output, int slot, std::string& error);
    int fd() const { return fd_; }

    void discard();
    // Drops this file and goes on with `other`'s.
    void take(TemporaryOutput& other);
    // Gives the file its final mode and renames it over `output`.
    bool keep(const std::string& output, bool executable, std::string& error);

private:
    std::string path_;
    int fd_ = -1;
    int slot_ = 0;
};

}  // namespace koz::pack
