// The DOS services of the emulated PC, shared by every backend: memory blocks, the program
// segment prefix, files in the current directory and the resident music player.
//
// Files are created the safe way for a multi-user host: a symbolic link at the name is never
// followed (the create fails), a file without write permission stands for DOS's read-only
// attribute (the create fails, even for root), and only a file that this run created is
// deleted again, at the intro's own request or when the process ends early.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/resident_player.h"
#include "platform/machine.h"

namespace luminax {

class DosHost : public Machine {
public:
    // `sink` plays the song that the resident player loads; it must outlive the host. A
    // failure of the player is told on stderr ("no music: ...") unless `quiet_player`.
    explicit DosHost(SongSink& sink, bool quiet_player = false);
    ~DosHost() override;

    const std::uint8_t* program_prefix() override { return prefix_.data(); }
    std::uint16_t prefix_segment() override { return prefix_segment_value; }
    void shrink_program_block(std::uint16_t paragraphs) override;
    std::uint8_t* obtain_block(std::uint16_t paragraphs) override;

    FileHandle create_file(const char* name) override;
    bool write_file(FileHandle handle, const std::uint8_t* data, std::size_t size) override;
    bool close_file(FileHandle handle) override;
    void delete_file(const char* name) override;

    bool load_and_execute(const char* path, const ExecBlock& block) override;
    std::uint16_t child_return_code() override { return return_code_; }

    // Deletes whatever this run created and has not deleted yet. Safe to call more than once.
    void remove_created_files();

    static constexpr std::uint16_t prefix_segment_value = 0x0800;
    static constexpr std::uint16_t environment_segment_value = 0x07f0;

private:
    SongSink& sink_;
    bool quiet_player_ = false;
    std::vector<std::uint8_t> prefix_;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::uint16_t return_code_ = 0;
};

// Removes the files this process created through any DosHost and has not deleted yet. Safe
// in a signal handler (no allocation, no locks); run_signals.h calls it on an ending signal.
void remove_created_files_on_signal();

}  // namespace luminax
