// Owned descriptors and FILE streams, and the one loop that writes a buffer whole: every
// file the host touches is held through these, so that none leaks on an early return.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

namespace luminax {

// Owns one descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// Owns one stream; release() it into std::fclose where the close's result matters.
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// A stream of its own on a copy of `fd` (which stays open), for libraries that write to a
// FILE; nullptr with errno set when it cannot.
UniqueFile stream_on_copy(int fd, const char* mode);

// Writes all of `size` bytes, again after an interrupted or partial write; 0, or the errno
// of the failure (EPIPE: the reader is gone; ENOSPC when nothing more could be written).
int write_all(int fd, const void* data, std::size_t size);

}  // namespace luminax
