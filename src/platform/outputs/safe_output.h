// Every file a run writes (video, song, session, frame log, pictures) goes through here, so
// that only a complete file this run made ever appears at the name the user gave, and nothing
// is written where the user did not mean.
//
// The path is resolved once, component by component from a folder's descriptor, never
// following a symbolic link that another user could have put or changed: a link is followed
// only when it belongs to us or root and sits in a folder that only we or root can change (or
// a sticky folder that is the link owner's), as the kernel guards links in shared folders.
// From then on everything works on descriptors. The file is written in a hidden folder of our
// own (mode 0700) beside the target, which nobody else can enter, and renamed into place only
// once it is complete and on disk; after the rename the name must lead to our file. A failure,
// an ending signal or a fatal exit removes the hidden folder and what is in it, and only while
// the name is still ours (owned_names.h): nothing else is removed, truncated or written through.
//
// An existing file is replaced only when the user said so (--force); otherwise the rename
// never replaces, not even a file that appeared while the run wrote. A finished file that
// cannot take its name (it was taken, or something else was put there) is kept beside it
// under the next free name ("video-1.mkv"), and the failure says where.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/descriptors.h"

namespace luminax {

// The folder a path's file goes into, open, and the file's name in it.
struct ResolvedPath {
    UniqueFd folder;
    std::string name;
};

// Resolves `path` as described above. False with a one-line reason (a folder missing, a name
// too long, an untrusted link, a link to nothing, a link of /proc) when it cannot be an output.
bool resolve_output_path(const std::string& path, ResolvedPath& resolved, std::string& why);

// Makes the folder `path` and any folders missing on the way to it, each through the
// descriptor of the one before it (links as resolve_output_path follows them). False with a
// one-line reason when it cannot, or something that is not a folder has one of the names.
// Each folder it made is added to `made` (an entry of owned_names.h) when that is given.
bool make_output_folder(const std::string& path, std::string& why,
                        std::vector<int>* made = nullptr);

// Why `path` cannot be an output: resolve_output_path's reason, or what is at the name when it
// is not a regular file (a folder, a device, a FIFO, a socket). Empty when it can.
std::string output_refusal(const std::string& path);

// The first two of `outputs` (a description and a path each) that name the same file, as one
// line ("--frame-log a.mkv and --record a.mkv are the same file"); empty when none do. Paths
// are compared resolved, and files that exist also by device and inode.
std::string output_clash(const std::vector<std::pair<std::string, std::string>>& outputs);

// Whether an output may replace a file that is at its name.
enum class Existing { refuse, replace };

// The one line that refuses an existing file at `path` when it may not be replaced; empty when
// nothing is there (or what is there is refused for another reason, by output_refusal).
std::string existing_refusal(const std::string& path);

// The hidden name for an output called `name`: within the file system's name limit however
// long `name` is, and ending in `unique` (the caller's random letters).
std::string temporary_name(const std::string& name, const std::string& unique);

// The name a finished output is kept under when its own is taken: `name` with "-N" before its
// extension ("video-1.mkv", "run-2.session", "log-3"), within the file system's name limit.
std::string kept_name(const std::string& name, int number);

class SafeOutput {
public:
    SafeOutput() = default;
    ~SafeOutput() { discard(); }
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // Creates the unfinished file for `path`. False with a one-line reason when `path` is
    // refused (output_refusal), a file is there and `existing` refuses it, or its folder
    // cannot take a new file. A trusted symbolic link at `path` is kept: the file it leads to
    // is the one replaced.
    bool create(const std::string& path, std::string& why, Existing existing = Existing::refuse);

    // The unfinished file, open for reading and writing; -1 before create.
    int fd() const { return file_.get(); }
    const std::string& path() const { return path_; }

    // Flushes the file to disk and renames it to the asked-for name. A file replaced (only as
    // create allowed) passes on its owner and its permission bits (never set-id or sticky),
    // where we may set them. False with the reason when it fails: when the name was taken
    // (a file that may not be replaced, a folder, a link) the finished file is kept under
    // kept_name and the reason says which; otherwise nothing is left.
    bool commit(std::string& why);

    // As commit, but to `name` in the same folder and only when nothing is there yet: false
    // with `taken` set when the name exists (the file is kept, to try another name).
    bool commit_as_new(const std::string& name, bool& taken, std::string& why);

    // Removes the unfinished file and its hidden folder while they are still ours. Safe to
    // call again. Returns what it had to leave, in one line ("" when nothing).
    std::string discard();

private:
    bool renamed_into_place(const std::string& name, bool replace, std::string& why);
    bool kept_aside(const std::string& reason, std::string& why);
    bool now_named(const std::string& name, const std::string& target, std::string& why);
    std::string remove_hidden_folder();
    std::string shown(const std::string& name) const;

    std::string path_;
    Existing existing_ = Existing::refuse;
    std::string folder_shown_;  // the target's folder as the user named it
    std::string name_;
    std::string hidden_name_;  // our folder's name in the target's folder
    UniqueFd folder_;
    UniqueFd hidden_;
    UniqueFd file_;
    int folder_entry_ = -1;  // in owned_names.h
    int file_entry_ = -1;
};

// Writes all of `size` bytes to the output's file; false with the reason when it cannot.
bool write_whole(SafeOutput& output, const void* data, std::size_t size, std::string& why);

}  // namespace luminax
