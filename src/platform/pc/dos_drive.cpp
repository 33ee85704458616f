// The two drives behind DOS's current directory: one in memory, one on a real folder.
#include "platform/pc/dos_drive.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/files/descriptors.h"
#include "platform/files/owned_names.h"
#include "platform/files/printable.h"

namespace luminax {

namespace {

// A name in the current directory itself, not a path; "." and ".." are folders.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." &&
           name != "..";
}

// DOS's handles 0 to 4 are the standard devices; with the usual FILES=20 a program may have
// 15 files of its own open at once.
constexpr FileHandle first_file_handle = 5;
constexpr std::size_t max_open_files = 15;

class MemoryDrive : public DosDrive {
public:
    FileHandle create_file(const char* name, std::string& why) override {
        const std::string key = dos_name(name);
        if (!is_plain_name(key) || key.find_first_of("*?\"<>|+,;=[] ") != std::string::npos) {
            why = "cannot create " + std::string(name) + ": not a valid file name";
            return no_file;
        }
        if (open_.size() >= max_open_files) {
            why = "cannot create " + std::string(name) + ": too many open files";
            return no_file;
        }
        // As on DOS, a file that is there already is cut to zero length. Only this run ever
        // made files on this drive.
        files_[key].clear();
        FileHandle handle = first_file_handle;
        while (open_.count(handle) != 0) {
            ++handle;
        }
        open_[handle] = key;
        return handle;
    }

    bool write_file(FileHandle handle, const std::uint8_t* data, std::size_t size,
                    std::string& why) override {
        const auto open = open_.find(handle);
        if (open == open_.end()) {
            why = "cannot write file handle " + std::to_string(handle) + ": not open";
            return false;
        }
        std::vector<std::uint8_t>& file = files_[open->second];
        file.insert(file.end(), data, data + size);
        return true;
    }

    bool close_file(FileHandle handle, std::string& why) override {
        if (open_.erase(handle) == 0) {
            why = "cannot close file handle " + std::to_string(handle) + ": not open";
            return false;
        }
        return true;
    }

    void delete_file(const char* name) override { files_.erase(dos_name(name)); }

    Read read_file(const std::string& name, std::size_t max_bytes, std::vector<std::uint8_t>& bytes,
                   std::string& why) override {
        const auto file = files_.find(dos_name(name.c_str()));
        if (file == files_.end()) {
            why = "the song file " + name + " cannot be opened: there is no such file";
            return Read::refused;
        }
        if (file->second.size() > max_bytes) {
            why =
                "the song file " + name + " is larger than " + std::to_string(max_bytes) + " bytes";
            return Read::too_large;
        }
        bytes = file->second;
        return Read::whole;
    }

    std::string describe(const std::string& name) const override { return name; }

private:
    // DOS names are case-blind.
    static std::string dos_name(const char* name) {
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return key;
    }

    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::map<FileHandle, std::string> open_;
};

class FolderDrive : public DosDrive {
public:
    FolderDrive(int folder, std::string dir) : folder_(folder), dir_(std::move(dir)) {}

    ~FolderDrive() override {
        for (auto& [name, file] : created_) {
            remove_made(name, file);
        }
    }

    FileHandle create_file(const char* name, std::string& why) override {
        if (!is_plain_name(name)) {
            why = "cannot create " + describe(name) + ": not a file name of the folder";
            return no_file;
        }
        // Only ever a new file: whatever has the name already (a user's file, read-only or
        // not, a symbolic link, a FIFO, a folder, another run's song) is left as it is.
        UniqueFd fd(::openat(folder_.get(), name,
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd) {
            why = "cannot create " + describe(name) + ": " + std::strerror(errno);
            if (errno == EEXIST) {
                why += " (not made by this run, so left alone)";
            }
            return no_file;
        }
        // Kept open beside DOS's handle: the player reads back this very file, and the
        // clean-up knows it by its inode, whatever has the name meanwhile.
        UniqueFd kept(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        const int entry = kept ? own_name(folder_.get(), name, kept.get(), OwnedKind::file) : -1;
        if (entry < 0) {
            ::unlinkat(folder_.get(), name, 0);
            why = "cannot create " + describe(name) + ": too many files at once";
            return no_file;
        }
        const auto old = created_.find(name);
        if (old != created_.end()) {
            disown_name(old->second.entry);  // a second file of that name replaced it
            created_.erase(old);
        }
        created_.emplace(name, Created{entry, std::move(kept)});
        return fd.release();
    }

    bool write_file(FileHandle handle, const std::uint8_t* data, std::size_t size,
                    std::string& why) override {
        if (const int error = write_all(handle, data, size); error != 0) {
            why = std::string("cannot write the song file: ") + std::strerror(error);
            return false;
        }
        return true;
    }

    bool close_file(FileHandle handle, std::string& why) override {
        if (::close(handle) != 0) {
            why = std::string("cannot close the song file: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    void delete_file(const char* name) override {
        const auto file = created_.find(name);
        if (file != created_.end()) {
            remove_made(file->first, file->second);
            created_.erase(file);
        }
    }

    // A file this run made is read through its own descriptor; any other never through a
    // symbolic link and never waiting on a FIFO.
    Read read_file(const std::string& name, std::size_t max_bytes, std::vector<std::uint8_t>& bytes,
                   std::string& why) override {
        const std::string shown = describe(name);
        if (!is_plain_name(name)) {
            why = "the song file " + shown + " is not a file of the folder";
            return Read::refused;
        }
        const auto created = created_.find(name);
        UniqueFd opened;
        if (created == created_.end()) {
            opened.reset(::openat(folder_.get(), name.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            if (!opened) {
                why = errno == ELOOP
                          ? "the song file " + shown + " is a symbolic link, which is not followed"
                          : "the song file " + shown + " cannot be opened: " + std::strerror(errno);
                return Read::refused;
            }
        }
        const int fd = created != created_.end() ? created->second.kept.get() : opened.get();
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            why = "the song file " + shown + " is not a regular file";
            return Read::refused;
        }
        if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
            why = "the song file " + shown + " is larger than " + std::to_string(max_bytes) +
                  " bytes";
            return Read::too_large;
        }
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        bool ok = true;
        while (ok && done < bytes.size()) {
            const ssize_t got =
                ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            ok = got > 0;  // a file that shrinks while it is read is refused, not taken half
            done += ok ? static_cast<std::size_t>(got) : 0;
        }
        if (!ok) {
            why = "the song file " + shown + " cannot be read";
        }
        return ok ? Read::whole : Read::refused;
    }

    std::string describe(const std::string& name) const override {
        return shown_name(dir_ == "/" ? "/" + name : dir_ + "/" + name);
    }

private:
    struct Created {
        int entry = -1;  // in owned_names.h
        UniqueFd kept;
    };

    // Removes the file this run made while it still has its name. One moved away meanwhile
    // (another user may rename anything in a shared folder) cannot be found again: the user
    // hears where it was, rather than nothing.
    void remove_made(const std::string& name, const Created& file) const {
        remove_owned_name(file.entry);
        const int error = errno;
        struct stat ours {};
        if (::fstat(file.kept.get(), &ours) != 0 || ours.st_nlink == 0) {
            return;
        }
        struct stat there {};
        const bool at_its_name =
            ::fstatat(folder_.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            there.st_dev == ours.st_dev && there.st_ino == ours.st_ino;
        const std::string shown = shown_name(describe(name));
        if (at_its_name) {
            std::fprintf(stderr, "luminax: cannot remove the song file %s: %s\n", shown.c_str(),
                         std::strerror(error));
        } else {
            std::fprintf(stderr,
                         "luminax: the song file %s was moved away during the run (another user "
                         "may rename files in that folder), so it is left wherever it is now\n",
                         shown.c_str());
        }
    }

    UniqueFd folder_;
    std::string dir_;
    std::map<std::string, Created> created_;
};

}  // namespace

std::unique_ptr<DosDrive> make_memory_drive() {
    return std::make_unique<MemoryDrive>();
}

std::unique_ptr<DosDrive> open_folder_drive(const std::string& dir, std::string& why) {
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        why = "--dos-dir: cannot open the folder " + shown_name(dir) + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string shown = dir;
    while (shown.size() > 1 && shown.back() == '/') {
        shown.pop_back();
    }
    return std::make_unique<FolderDrive>(folder, std::move(shown));
}

}  // namespace luminax
