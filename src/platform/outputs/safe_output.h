// Every file a run writes (video, song, frame log, pictures) goes through here, so that only
// a complete file this run made ever appears at the name the user gave.
//
// The file is written under a hidden temporary name in the target's folder, created through
// a descriptor of that folder with O_CREAT | O_EXCL | O_NOFOLLOW, and renamed into place only
// once it is complete and on disk. A failure, an ending signal or a fatal exit removes that
// temporary file alone, and only while it is still the file created here: nothing else at
// either name is ever removed, truncated or written through.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace luminax {

// Why `path` cannot be an output: it names a folder, or something that exists and is not a
// regular file (a device, a FIFO, a socket, or a symbolic link to one). Empty when it can.
std::string output_refusal(const std::string& path);

// The first two of `outputs` (a description and a path each) that name the same file, as one
// line ("--frame-log a.mkv and --record a.mkv are the same file"); empty when none do. Paths
// are compared resolved, and files that exist also by device and inode.
std::string output_clash(const std::vector<std::pair<std::string, std::string>>& outputs);

// The temporary name for an output called `name`: hidden, within the file system's name
// limit however long `name` is, and ending in `unique` (the caller's random letters).
std::string temporary_name(const std::string& name, const std::string& unique);

class SafeOutput {
public:
    SafeOutput() = default;
    ~SafeOutput() { discard(); }
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // Creates the temporary file for `path`. False with a one-line reason when `path` is
    // refused (output_refusal) or its folder cannot take a new file. A symbolic link at
    // `path` is kept: the file it leads to is the one replaced.
    bool create(const std::string& path, std::string& why);

    // The temporary file, open for reading and writing; -1 before create.
    int fd() const { return file_fd_; }
    const std::string& path() const { return path_; }

    // Flushes the file to disk and renames it to the asked-for name. False with the reason
    // when it fails, or when the temporary name or the target was swapped meanwhile; the
    // temporary file is then removed (when it is still ours).
    bool commit(std::string& why);

    // As commit, but to `name` in the same folder and only when nothing is there yet: false
    // with `taken` set when the name exists (the file is kept, to try another name).
    bool commit_as_new(const std::string& name, bool& taken, std::string& why);

    // Removes the temporary file while it is still the one created here. Safe to call again.
    void discard();

private:
    bool renamed_into_place(const char* name, bool replace, std::string& why);
    void forget();

    std::string path_;
    std::string folder_;  // where the file goes, links at the name resolved
    std::string name_;
    std::string temp_name_;
    int folder_fd_ = -1;
    int file_fd_ = -1;
    int slot_ = -1;
};

// Writes all of `size` bytes to the output's file; false with the reason when it cannot.
bool write_whole(SafeOutput& output, const void* data, std::size_t size, std::string& why);

// Removes every temporary output of the process that is still unfinished. Safe in a signal
// handler (no allocation, no locks); run_signals.h calls it on every abnormal end.
void remove_unfinished_outputs_on_signal();

}  // namespace luminax
