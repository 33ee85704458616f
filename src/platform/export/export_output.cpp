// The hidden unfinished video beside the asked-for name, and its commit or removal.
#include "platform/export/export_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/export/export_cleanup.h"

namespace luminax {

namespace fs = std::filesystem;

namespace {

// The video is written under a temporary name in the target's own folder and takes the final name
// by a rename after a flush. create() has to succeed before commit(), and a set fd_ is what marks
// a file as in progress. commit() and discard() both end that state and clear the temporary path.
// Before renaming or unlinking, both compare the name with the open descriptor, so a different
// file found at that path is left alone.
std::string folder_of(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    // A bare name such as "clip.mp4" has an empty parent path, which open() could not use.
    return folder.empty() ? "." : folder;
}

bool same_file(const std::string& path, int fd) {
    // lstat does not follow links, so a symbolic link put at the name counts as a different file.
    struct stat named {};
    struct stat open {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

bool UnfinishedFile::create(const std::string& final_path, std::string& why) {
    discard();
    const fs::path target(final_path);
    const std::string folder = folder_of(final_path);
    std::error_code ec;
    // Checked up front, since the rename onto a folder would otherwise fail only after the whole
    // encode.
    if (fs::is_directory(target, ec)) {
        why = "cannot write the video " + final_path + ": it is a folder";
        return false;
    }
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string name = (fs::path(folder) / hidden).string();
    // mkostemp overwrites the six X's in place, so `name` holds the real path afterwards.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        // Saved before the string building below can change errno.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            why = "cannot write the video " + final_path + ": the folder " + folder +
                  " does not exist";
        } else {
            why = "cannot write the video " + final_path + ": cannot create a file in " + folder +
                  ": " + std::strerror(error);
        }
        return false;
    }
    // mkostemp makes the file private; the video gets the mode any new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    struct stat info {};
    ::fstat(fd, &info);
    // The descriptor and both paths are set before the guard is asked, so discard() can remove the
    // file if it refuses.
    fd_.reset(fd);
    final_path_ = final_path;
    path_ = name;
    if (!guard_unfinished_file(path_.c_str(), info.st_dev, info.st_ino)) {
        discard();
        why = "cannot write the video " + final_path + ": the path is too long";
        return false;
    }
    return true;
}

bool UnfinishedFile::commit(std::string& why) {
    if (!fd_) {
        why = "no video was written";
        return false;
    }
    if (!same_file(path_, fd_.get())) {
        why = "the unfinished video " + path_ + " was replaced while it was being written";
        discard();
        return false;
    }
    // Written data can still fail to reach the disk (full, quota): only fsync tells.
    if (::fsync(fd_.get()) != 0) {
        why = "cannot write the video " + final_path_ + ": " + std::strerror(errno);
        discard();
        return false;
    }
    // Both names are in one folder, hence normally one file system, and an existing video is
    // replaced in a single step.
    if (::rename(path_.c_str(), final_path_.c_str()) != 0) {
        why = "cannot write the video " + final_path_ + ": " + std::strerror(errno);
        discard();
        return false;
    }
    release_unfinished_file();
    // With fd_ empty, the destructor's discard() returns at once and the finished video stays.
    fd_.reset();
    path_.clear();
    // The new name lasts a crash only once the folder is on disk too.
    const UniqueFd folder(
        ::open(folder_of(final_path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) {
        ::fsync(folder.get());
    }
    return true;
}

void UnfinishedFile::discard() {
    if (!fd_) {
        return;
    }
    release_unfinished_file();
    if (same_file(path_, fd_.get())) {
        ::unlink(path_.c_str());
    }
    fd_.reset();
    path_.clear();
}

}  // namespace luminax
