// The DOS services of the emulated PC.
//
// Memory blocks are zero-filled host allocations that live until the run ends. Files are
// those of the DosDrive. The one program the intro starts, the sound card's player, is our
// own resident player; every other path is "not found".
#include "platform/pc/dos_host.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace luminax {

DosHost::DosHost(SongSink& sink, DosDrive* drive, bool quiet)
    : sink_(sink), quiet_(quiet), prefix_(program_prefix_bytes, 0) {
    if (drive == nullptr) {
        own_drive_ = make_memory_drive();
        drive = own_drive_.get();
    }
    drive_ = drive;
    prefix_[0] = 0xcd;  // INT 20h, as every prefix begins
    prefix_[1] = 0x20;
    prefix_[0x2c] = environment_segment_value & 0xff;
    prefix_[0x2d] = environment_segment_value >> 8;
    prefix_[0x80] = 0;  // the intro was given an empty command tail
    prefix_[0x81] = 0x0d;
}

DosHost::~DosHost() = default;

void DosHost::tell(const std::string& why) const {
    if (!quiet_) {
        std::fprintf(stderr, "luminax: no music: %s\n", why.c_str());
    }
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
    std::string why;
    const FileHandle handle = drive_->create_file(name, why);
    if (handle == no_file) {
        tell(why);
    }
    return handle;
}

bool DosHost::write_file(FileHandle handle, const std::uint8_t* data, std::size_t size) {
    std::string why;
    const bool written = drive_->write_file(handle, data, size, why);
    if (!written) {
        tell(why);
    }
    return written;
}

bool DosHost::close_file(FileHandle handle) {
    std::string why;
    const bool closed = drive_->close_file(handle, why);
    if (!closed) {
        tell(why);
    }
    return closed;
}

void DosHost::delete_file(const char* name) {
    drive_->delete_file(name);
}

bool DosHost::load_and_execute(const char* path, const ExecBlock& block) {
    if (std::strcmp(path, resident_player_path) != 0) {
        tell(std::string("the program ") + path + " cannot be loaded: there is no such file");
        return false;
    }
    std::string why;
    const std::uint8_t exit_code = run_resident_player(block, *drive_, sink_, why);
    return_code_ = exit_code == player_ok ? player_stayed_resident : exit_code;
    if (exit_code != player_ok) {
        tell(why);
    }
    return true;
}

}  // namespace luminax
