// The real machine: DOS, the video BIOS, the VGA's ports and the BIOS data area, reached from
// the core's flat pointers in big real mode (see start.S).
//
// A pointer of the core is an offset from the base of the program's segment (the program
// segment prefix), so linear address = prefix segment x 16 + pointer, modulo 4 GB.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace luminax {

class DosMachine final : public Machine {
public:
    const std::uint8_t* program_prefix() override;
    std::uint16_t prefix_segment() override;
    void shrink_program_block(std::uint16_t paragraphs) override;
    std::uint8_t* obtain_block(std::uint16_t paragraphs) override;

    void set_mode_13h() override;
    std::uint8_t* screen() override;
    void wait_retrace() override;
    void frame_presented() override;
    void dac_write_index(std::uint8_t index) override;
    void dac_write_data(std::uint8_t value) override;

    std::uint16_t tick_word() override;
    std::uint8_t keyboard_port() override;

    FileHandle create_file(const char* name) override;
    bool write_file(FileHandle handle, const std::uint8_t* data, std::size_t size) override;
    bool close_file(FileHandle handle) override;
    void delete_file(const char* name) override;

    bool load_and_execute(const char* path, const ExecBlock& block) override;
    std::uint16_t child_return_code() override;

    [[noreturn]] void end_of_run() override;

private:
    bool out_of_memory_ = false;
};

// The paragraphs the program keeps: its image (code, data, .bss) plus 1,000 bytes, which
// holds the 500-byte stack. At least what the intro asks for.
std::uint16_t kept_paragraphs(std::uint16_t asked);

}  // namespace luminax
