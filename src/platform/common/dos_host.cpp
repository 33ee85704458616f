// The DOS services of the emulated PC.
//
// Memory blocks are zero-filled host allocations that live until the run ends. Files map to
// the current directory. The one program the intro starts, the sound card's player, is our
// own resident player; every other path is "not found".
#include "platform/common/dos_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace luminax {

namespace {

// Files this process created and has not deleted, kept in fixed storage so that a signal
// handler can remove them without allocating. Each keeps its folder open, so that it is
// found even when the folder has been renamed or moved during the run.
struct CreatedFile {
    int folder_fd = -1;
    char name[NAME_MAX + 1] = {};
    dev_t device = 0;
    ino_t inode = 0;
    volatile sig_atomic_t live = 0;
};
constexpr int max_created_files = 8;
CreatedFile created_files[max_created_files];

bool is_plain_name(const char* name) {
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

// Unlinks the file only while it is still the one we created (not something put there since).
void remove_created(CreatedFile& file) {
    if (file.live == 0) {
        return;
    }
    file.live = 0;
    struct stat info {};
    if (::fstatat(file.folder_fd, file.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_dev == file.device && info.st_ino == file.inode) {
        ::unlinkat(file.folder_fd, file.name, 0);
    }
    ::close(file.folder_fd);
    file.folder_fd = -1;
}

bool same_folder(int folder_fd, const struct stat& current) {
    struct stat info {};
    return ::fstat(folder_fd, &info) == 0 && info.st_dev == current.st_dev &&
           info.st_ino == current.st_ino;
}

void remember_created(const char* name, int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || std::strlen(name) > NAME_MAX) {
        return;
    }
    for (CreatedFile& file : created_files) {
        if (file.live != 0 && file.device == info.st_dev && file.inode == info.st_ino) {
            return;
        }
    }
    for (CreatedFile& file : created_files) {
        if (file.live == 0) {
            // Read access suffices for fstatat and unlinkat everywhere (the browser's file
            // system too); O_PATH serves a folder that cannot be read.
            file.folder_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (file.folder_fd < 0) {
                file.folder_fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
            }
            if (file.folder_fd < 0) {
                return;
            }
            std::strcpy(file.name, name);
            file.device = info.st_dev;
            file.inode = info.st_ino;
            file.live = 1;
            return;
        }
    }
}

}  // namespace

DosHost::DosHost(SongSink& sink, bool quiet_player)
    : sink_(sink), quiet_player_(quiet_player), prefix_(program_prefix_bytes, 0) {
    prefix_[0] = 0xcd;  // INT 20h, as every prefix begins
    prefix_[1] = 0x20;
    prefix_[0x2c] = environment_segment_value & 0xff;
    prefix_[0x2d] = environment_segment_value >> 8;
    prefix_[0x80] = 0;  // the intro was given an empty command tail
    prefix_[0x81] = 0x0d;
}

DosHost::~DosHost() {
    remove_created_files();
}

void DosHost::shrink_program_block(std::uint16_t /*paragraphs*/) {
    // The host gives each block its own allocation; there is nothing to give back.
}

std::uint8_t* DosHost::obtain_block(std::uint16_t paragraphs) {
    const std::size_t bytes = std::size_t{paragraphs} * paragraph_bytes;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes]());
    if (!block) {
        std::fprintf(stderr, "luminax: out of memory (%zu bytes)\n", bytes);
        return nullptr;
    }
    blocks_.push_back(std::move(block));
    return blocks_.back().get();
}

FileHandle DosHost::create_file(const char* name) {
    if (!is_plain_name(name)) {
        return no_file;
    }
    // No O_TRUNC yet: a file that exists is only cut once it has proved to be a regular,
    // writable file. O_NONBLOCK keeps a FIFO at the name from blocking the run.
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        return no_file;
    }
    struct stat info {};
    // A file without write permission stands for DOS's read-only attribute, even for root.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0 ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return no_file;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    remember_created(name, fd);
    return fd;
}

bool DosHost::write_file(FileHandle handle, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(handle, data + done, size - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool DosHost::close_file(FileHandle handle) {
    return ::close(handle) == 0;
}

void DosHost::delete_file(const char* name) {
    struct stat current {};
    if (!is_plain_name(name) || ::stat(".", &current) != 0) {
        return;
    }
    // Only what this run created goes; a user's file that made the create fail stays.
    for (CreatedFile& file : created_files) {
        if (file.live != 0 && std::strcmp(file.name, name) == 0 &&
            same_folder(file.folder_fd, current)) {
            remove_created(file);
        }
    }
}

bool DosHost::load_and_execute(const char* path, const ExecBlock& block) {
    if (std::strcmp(path, resident_player_path) != 0) {
        return false;
    }
    std::string why;
    const std::uint8_t exit_code = run_resident_player(block, sink_, why);
    // High byte 3: the child ended by staying resident.
    return_code_ = static_cast<std::uint16_t>(exit_code == player_ok ? 0x0300 : exit_code);
    if (exit_code != player_ok && !quiet_player_) {
        std::fprintf(stderr, "luminax: no music: %s\n", why.c_str());
    }
    return true;
}

void DosHost::remove_created_files() {
    remove_created_files_on_signal();
}

void remove_created_files_on_signal() {
    for (CreatedFile& file : created_files) {
        remove_created(file);
    }
}

}  // namespace luminax
