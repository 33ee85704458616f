// The drive behind DOS's current directory: where the intro's "~.MID" is created, written,
// closed, read back by the player and deleted.
//
// By default the drive lives in memory, so a run never depends on the folder it was started
// in and leaves nothing on disk. --dos-dir DIR puts DOS's current directory onto a real
// folder instead, for those who want to see the file there. On a folder a file is only ever
// created new (never opened if something of that name is there: a user's file, a link, a
// FIFO, a folder), and only a file this run created is deleted again, at the intro's request
// or when the process ends in any way (owned_names.h). The player reads back the very file
// the run wrote, through the run's own descriptor, whatever has the name meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace luminax {

class DosDrive {
public:
    virtual ~DosDrive() = default;

    // DOS 3Ch: a new, empty file open for writing. no_file, with a one-line reason such as
    // "cannot create DIR/~.MID: Permission denied" in `why`, when DOS would report failure.
    virtual FileHandle create_file(const char* name, std::string& why) = 0;
    // DOS 40h and 3Eh: false, with the reason, when DOS would report failure.
    virtual bool write_file(FileHandle handle, const std::uint8_t* data, std::size_t size,
                            std::string& why) = 0;
    virtual bool close_file(FileHandle handle, std::string& why) = 0;
    // DOS 41h: removes the file when it is there (on a folder: only one this run created).
    virtual void delete_file(const char* name) = 0;

    // The player's read of a whole file of at most `max_bytes`; anything else with the reason.
    enum class Read { whole, refused, too_large };
    virtual Read read_file(const std::string& name, std::size_t max_bytes,
                           std::vector<std::uint8_t>& bytes, std::string& why) = 0;

    // How the file is named to the user, e.g. "DIR/~.MID", or "~.MID" in memory.
    virtual std::string describe(const std::string& name) const = 0;
};

// A fresh, empty drive in memory, with DOS's handle numbers and limits.
std::unique_ptr<DosDrive> make_memory_drive();

// DOS's current directory on the folder `dir`. nullptr, with the reason in `why`, when it
// is not a folder that can be opened.
std::unique_ptr<DosDrive> open_folder_drive(const std::string& dir, std::string& why);

}  // namespace luminax
