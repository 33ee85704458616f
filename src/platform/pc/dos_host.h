// The DOS services of the emulated PC: memory blocks, the program segment prefix, files in
// the current directory (on a DosDrive) and the resident music player. The PC answers the
// intro's DOS calls with them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc/dos_drive.h"
#include "platform/pc/resident_player.h"

namespace luminax {

class DosHost {
public:
    // `sink` plays the song that the resident player loads; `drive` holds DOS's current
    // directory (nullptr: a fresh drive in memory of the host's own). Both must outlive the
    // host. Every failure that brings the error card is told on stderr in one line
    // ("no music: ...") unless `quiet`.
    explicit DosHost(SongSink& sink, DosDrive* drive = nullptr, bool quiet = false);
    ~DosHost();
    DosHost(const DosHost&) = delete;
    DosHost& operator=(const DosHost&) = delete;

    // As the Machine methods of the same names.
    const std::uint8_t* program_prefix() const { return prefix_.data(); }
    std::uint16_t prefix_segment() const { return prefix_segment_value; }
    void shrink_program_block(std::uint16_t paragraphs);
    std::uint8_t* obtain_block(std::uint16_t paragraphs);

    FileHandle create_file(const char* name);
    bool write_file(FileHandle handle, const std::uint8_t* data, std::size_t size);
    bool close_file(FileHandle handle);
    void delete_file(const char* name);

    bool load_and_execute(const char* path, const ExecBlock& block);
    std::uint16_t child_return_code() const { return return_code_; }

    static constexpr std::uint16_t prefix_segment_value = 0x0800;
    static constexpr std::uint16_t environment_segment_value = 0x07f0;

private:
    void tell(const std::string& why) const;

    SongSink& sink_;
    std::unique_ptr<DosDrive> own_drive_;
    DosDrive* drive_ = nullptr;
    bool quiet_ = false;
    std::vector<std::uint8_t> prefix_;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::uint16_t return_code_ = 0;
};

}  // namespace luminax
