// Owned descriptors and the one write loop.
#include "platform/files/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace luminax {

// Owns, duplicates and writes POSIX descriptors; write_all() carries on after partial writes and
// returns 0 or an errno value.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

UniqueFile stream_on_copy(int fd, const char* mode) {
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy) {
        return nullptr;
    }
    UniqueFile file(::fdopen(copy.get(), mode));
    // The stream now owns the copy, so release() prevents a second close; on failure UniqueFd
    // closes it.
    if (file) {
        copy.release();
    }
    return file;
}

int write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            return errno;
        }
        // A zero-byte write sets no errno, so it is reported as a full disk instead of looping
        // forever.
        if (wrote == 0) {
            return ENOSPC;
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

}  // namespace luminax
