// mapped_input.h - a file mapped read-only for the packer, safe against the file shrinking.
//
// Hosted code (the packer). A page of a mapping that lies past the end of its file raises
// SIGBUS when touched, and another process may cut the file at any moment. While a
// MappedInput lives, a process-wide SIGBUS handler (installed once, on first use) puts zero
// pages over the rest of such a mapping and marks it changed; the caller reads zeros from then
// on and must report the file as changed. A SIGBUS outside every MappedInput goes to the
// handler that was there before. At most MAX_MAPPED_INPUTS at once; each is used by one thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace koz::pack {

constexpr int MAX_MAPPED_INPUTS = 64;

class MappedInput {
public:
    // Maps the first `size` bytes of `fd`; ready() tells whether that worked (errno set if
    // not).
    MappedInput(int fd, size_t size);
    ~MappedInput();
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;

    bool ready() const { return size_ == 0 || data_ != nullptr; }
    const uint8_t* data() const { return data_; }
    // True once a page past the end of the file was touched: the file shrank after mapping.
    bool changed() const;

    // Gives the pages before `position` back; touched again, they are read from the file
    // again. rewind() starts the count again for a second pass.
    void let_go_before(size_t position);
    void rewind() { released_ = 0; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_;
    size_t released_ = 0;
    int slot_ = -1;
};

}  // namespace koz::pack
