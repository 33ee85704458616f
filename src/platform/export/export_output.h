// The video file while it is being written: a hidden file with a random name beside the one
// asked for, which takes that name only once the encoder has finished and the data is on
// disk. Until then, and whenever the export fails, nothing is at the asked-for name but what
// was there before.
#pragma once

#include <string>

#include "platform/export/export_encoder.h"

namespace luminax {

class UnfinishedFile {
public:
    UnfinishedFile() = default;
    ~UnfinishedFile() { discard(); }
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    // Creates the hidden file beside `final_path` (mode from the umask, as any new file).
    // False with a one-line reason (folder missing or not writable, ...) when it cannot.
    bool create(const std::string& final_path, std::string& why);

    const std::string& path() const { return path_; }

    // Flushes the file to disk and renames it to the asked-for name. False with the reason
    // (disk full, ...) when that fails; the hidden file is then removed.
    bool commit(std::string& why);

    // Removes the hidden file while it is still the one created here. Safe to call again.
    void discard();

private:
    std::string final_path_;
    std::string path_;
    UniqueFd fd_;
};

}  // namespace luminax
