// Outputs written under a temporary name through the folder's descriptor, and renamed into
// place once complete; the temporary files are kept where a signal handler can remove them.
#include "platform/outputs/safe_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace luminax {

namespace fs = std::filesystem;

namespace {

// The unfinished files of the process, in fixed storage for the signal handler. A slot is
// free, being filled by its owner, live, or taken by the handler (which then owns it until
// the process ends).
enum SlotState : int { slot_free, slot_filling, slot_live, slot_taken };

struct UnfinishedSlot {
    std::atomic<int> state{slot_free};
    int folder_fd = -1;
    char name[NAME_MAX + 1] = {};
    dev_t device = 0;
    ino_t inode = 0;
};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int max_unfinished = 8;
UnfinishedSlot unfinished[max_unfinished];

// True while `name` in the folder is still the file `device`/`inode` (never following a link).
bool still_ours(int folder_fd, const char* name, dev_t device, ino_t inode) {
    struct stat info {};
    return ::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == device &&
           info.st_ino == inode;
}

int claim_slot(int folder_fd, const std::string& name, dev_t device, ino_t inode) {
    if (name.size() > NAME_MAX) {
        return -1;
    }
    for (int i = 0; i < max_unfinished; ++i) {
        int expected = slot_free;
        if (unfinished[i].state.compare_exchange_strong(expected, slot_filling)) {
            UnfinishedSlot& slot = unfinished[i];
            slot.folder_fd = folder_fd;
            std::memcpy(slot.name, name.c_str(), name.size() + 1);
            slot.device = device;
            slot.inode = inode;
            slot.state.store(slot_live);
            return i;
        }
    }
    return -1;
}

// Gives the slot up; false when the signal handler has taken it (the process is ending, and
// the handler still uses the folder's descriptor).
bool release_slot(int index) {
    int expected = slot_live;
    return unfinished[index].state.compare_exchange_strong(expected, slot_free);
}

std::string random_letters() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                 (static_cast<unsigned long long>(::getpid()) << 20);
        for (unsigned char& byte : bytes) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            byte = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string text;
    for (const unsigned char byte : bytes) {
        text += letters[byte % (sizeof letters - 1)];
    }
    return text;
}

std::string refusal_of(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) {
        return "it is a folder";
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return "it is a device, not a regular file";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "it is a FIFO, not a regular file";
    }
    if (!S_ISREG(info.st_mode)) {
        return "it is not a regular file";
    }
    return {};
}

bool names_a_folder(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return path.back() == '/' || name.empty() || name == "." || name == "..";
}

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
};

FileId file_id(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return {info.st_dev, info.st_ino, true};
}

}  // namespace

std::string output_refusal(const std::string& path) {
    if (path.empty()) {
        return "no file name given";
    }
    if (names_a_folder(path)) {
        return "it is a folder";
    }
    struct stat info {};
    // Followed on purpose: a link to a device or a folder is refused like what it names.
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return refusal_of(info);
}

std::string output_clash(const std::vector<std::pair<std::string, std::string>>& outputs) {
    std::vector<std::pair<fs::path, FileId>> seen;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        std::error_code ec;
        fs::path resolved = fs::weakly_canonical(fs::absolute(outputs[i].second, ec), ec);
        if (ec) {
            resolved = fs::absolute(outputs[i].second, ec).lexically_normal();
        }
        const FileId id = file_id(outputs[i].second);
        for (std::size_t j = 0; j < seen.size(); ++j) {
            const bool same_inode = id.exists && seen[j].second.exists &&
                                    id.device == seen[j].second.device &&
                                    id.inode == seen[j].second.inode;
            if (same_inode || resolved == seen[j].first) {
                return outputs[j].first + " and " + outputs[i].first + " are the same file";
            }
        }
        seen.emplace_back(resolved, id);
    }
    return {};
}

std::string temporary_name(const std::string& name, const std::string& unique) {
    // "." + stem + "." + unique; the stem is shortened (never inside a UTF-8 character) when
    // the whole would pass the limit, and the random end keeps the names apart.
    const std::size_t room = NAME_MAX - 2 - unique.size();
    std::size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() &&
           (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80) {
        --keep;
    }
    std::string temp(1, '.');
    temp.append(name, 0, keep);
    temp.push_back('.');
    temp.append(unique);
    return temp;
}

bool SafeOutput::create(const std::string& path, std::string& why) {
    discard();
    if (const std::string refused = output_refusal(path); !refused.empty()) {
        why = "cannot write " + path + ": " + refused;
        return false;
    }
    // A symbolic link at the name stays, and the file it leads to is replaced beside itself:
    // renaming over the link would put a file where the link's owner had a link (for
    // /dev/stdout, in /dev). Only our own links (or root's) are followed, as the kernel
    // follows links in shared folders: another user's link could lead anywhere we may write.
    fs::path target(path);
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (link.st_uid != ::geteuid() && link.st_uid != 0) {
            why = "cannot write " + path + ": it is a symbolic link of another user";
            return false;
        }
        std::error_code ec;
        target = fs::canonical(path, ec);
        if (ec) {
            why = "cannot write " + path + ": it is a symbolic link to nothing";
            return false;
        }
    }
    const std::string folder =
        target.has_parent_path() ? target.parent_path().string() : std::string(".");
    const std::string name = target.filename().string();
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        const int error = errno;
        why = "cannot write " + path + ": " +
              (error == ENOENT || error == ENOTDIR
                   ? "the folder " + folder + " does not exist"
                   : "cannot open the folder " + folder + ": " + std::strerror(error));
        return false;
    }
    // Asked again through the descriptor, which is the folder the file will go into.
    struct stat existing {};
    if (::fstatat(folder_fd, name.c_str(), &existing, 0) == 0 && !refusal_of(existing).empty()) {
        ::close(folder_fd);
        why = "cannot write " + path + ": " + refusal_of(existing);
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = temporary_name(name, random_letters());
        const int fd = ::openat(folder_fd, temp.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            const int error = errno;
            ::close(folder_fd);
            why = "cannot write " + path + ": cannot create a file in " + folder + ": " +
                  std::strerror(error);
            return false;
        }
        struct stat info {};
        ::fstat(fd, &info);
        const int slot = claim_slot(folder_fd, temp, info.st_dev, info.st_ino);
        if (slot < 0) {
            ::unlinkat(folder_fd, temp.c_str(), 0);
            ::close(fd);
            ::close(folder_fd);
            why = "cannot write " + path + ": too many files open for writing";
            return false;
        }
        path_ = path;
        folder_ = folder;
        name_ = name;
        temp_name_ = temp;
        folder_fd_ = folder_fd;
        file_fd_ = fd;
        slot_ = slot;
        return true;
    }
    ::close(folder_fd);
    why = "cannot write " + path + ": no free temporary name in " + folder;
    return false;
}

bool SafeOutput::commit(std::string& why) {
    return renamed_into_place(name_.c_str(), true, why);
}

bool SafeOutput::commit_as_new(const std::string& name, bool& taken, std::string& why) {
    taken = false;
    if (renamed_into_place(name.c_str(), false, why)) {
        return true;
    }
    taken = why.empty();
    return false;
}

// On success the file has its name and this object is empty again. A taken name (only when
// not replacing) returns false with `why` empty and keeps the file.
bool SafeOutput::renamed_into_place(const char* name, bool replace, std::string& why) {
    why.clear();
    if (file_fd_ < 0) {
        why = "nothing was written";
        return false;
    }
    const std::string shown = (fs::path(folder_) / name).string();
    // Written data can still fail to reach the disk (full, quota): only fsync tells.
    if (::fsync(file_fd_) != 0) {
        why = "cannot write " + shown + ": " + std::strerror(errno);
        discard();
        return false;
    }
    struct stat info {};
    ::fstat(file_fd_, &info);
    if (!still_ours(folder_fd_, temp_name_.c_str(), info.st_dev, info.st_ino)) {
        why = "the unfinished " + (fs::path(folder_) / temp_name_).string() +
              " was renamed or replaced while it was being written; " + shown + " not written";
        // Whatever is at the name now is not ours to remove.
        forget();
        return false;
    }
    struct stat existing {};
    if (replace && ::fstatat(folder_fd_, name, &existing, 0) == 0 &&
        !refusal_of(existing).empty()) {
        why = "cannot write " + shown + ": " + refusal_of(existing);
        discard();
        return false;
    }
    const int renamed =
        replace ? ::renameat(folder_fd_, temp_name_.c_str(), folder_fd_, name)
                : ::renameat2(folder_fd_, temp_name_.c_str(), folder_fd_, name, RENAME_NOREPLACE);
    if (renamed != 0) {
        if (!replace && errno == EEXIST) {
            return false;
        }
        why = "cannot write " + shown + ": " + std::strerror(errno);
        discard();
        return false;
    }
    // The new name lasts a crash only once the folder is on disk too.
    ::fsync(folder_fd_);
    forget();
    return true;
}

void SafeOutput::discard() {
    if (file_fd_ < 0) {
        return;
    }
    struct stat info {};
    if (::fstat(file_fd_, &info) == 0 &&
        still_ours(folder_fd_, temp_name_.c_str(), info.st_dev, info.st_ino)) {
        ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
    }
    forget();
}

void SafeOutput::forget() {
    if (file_fd_ < 0) {
        return;
    }
    // Should the handler have taken the slot, the process is ending and the folder's
    // descriptor is its to use: it stays open.
    if (slot_ < 0 || release_slot(slot_)) {
        ::close(folder_fd_);
    }
    ::close(file_fd_);
    file_fd_ = -1;
    folder_fd_ = -1;
    slot_ = -1;
    temp_name_.clear();
}

bool write_whole(SafeOutput& output, const void* data, std::size_t size, std::string& why) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t wrote = ::write(output.fd(), bytes, size);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            why = "cannot write " + output.path() + ": " +
                  (wrote < 0 ? std::strerror(errno) : "nothing written");
            return false;
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

void remove_unfinished_outputs_on_signal() {
    const int saved_errno = errno;
    for (UnfinishedSlot& slot : unfinished) {
        int expected = slot_live;
        if (slot.state.compare_exchange_strong(expected, slot_taken) &&
            still_ours(slot.folder_fd, slot.name, slot.device, slot.inode)) {
            ::unlinkat(slot.folder_fd, slot.name, 0);
        }
    }
    errno = saved_errno;
}

}  // namespace luminax
