// The seam between the intro and the machine it runs on.
//
// The intro was written for a DOS PC with a VGA card: it polled the retrace bit, wrote video
// memory at A000h, programmed the DAC through ports 3C8h/3C9h, read the BIOS tick word at
// 0040:006C and the keyboard controller's port 60h, and used DOS for memory, files and for
// starting the resident music player. Everything of that machine the intro touches is one
// method here, with plain types only, so the same core runs headless, in a window or into a
// video file. No backend header is visible from this file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace luminax {

inline constexpr std::size_t screen_bytes = 64000;
inline constexpr std::size_t paragraph_bytes = 16;
inline constexpr std::size_t program_prefix_bytes = 256;

// DOS's load-and-execute parameter block. A far pointer of the DOS machine is a host pointer
// here; a null pointer stands for 0000:0000.
struct ExecBlock {
    std::uint16_t environment_segment = 0;
    const std::uint8_t* command_tail = nullptr;
    const std::uint8_t* first_fcb = nullptr;
    const std::uint8_t* second_fcb = nullptr;
};

// A DOS file handle; a failed create yields no_file.
using FileHandle = int;
inline constexpr FileHandle no_file = -1;

class Machine {
public:
    virtual ~Machine() = default;

    // --- memory (DOS 4Ah, 48h) ---
    // The program segment prefix: 256 bytes, the environment's segment in the word at 2Ch.
    virtual const std::uint8_t* program_prefix() = 0;
    virtual std::uint16_t prefix_segment() = 0;
    // Gives back everything beyond the kept block of `paragraphs` paragraphs.
    virtual void shrink_program_block(std::uint16_t paragraphs) = 0;
    // A block of `paragraphs` x 16 bytes that stays valid until the run ends, or nullptr.
    virtual std::uint8_t* obtain_block(std::uint16_t paragraphs) = 0;

    // --- video (INT 10h, A000h, ports 3C8h/3C9h/3DAh) ---
    // Mode 13h: clears screen memory to 0 and loads the mode's default palette.
    virtual void set_mode_13h() = 0;
    // The 64,000 bytes of screen memory, row x 320 + column.
    virtual std::uint8_t* screen() = 0;
    // Returns at the start of the next vertical retrace, never at once.
    virtual void wait_retrace() = 0;
    // The intro has finished writing a presentation into screen memory. On the VGA the
    // scan-out simply shows it; a host uses this to pick up the finished frame.
    virtual void frame_presented() = 0;
    // DAC write-index port 3C8h and data port 3C9h (6-bit values, auto-incrementing).
    virtual void dac_write_index(std::uint8_t index) = 0;
    virtual void dac_write_data(std::uint8_t value) = 0;

    // --- BIOS timer and keyboard controller ---
    // Low 16 bits of the BIOS tick count (0040:006C), about 18.2065 ticks a second.
    virtual std::uint16_t tick_word() = 0;
    // The last byte the keyboard sent, as read from port 60h.
    virtual std::uint8_t keyboard_port() = 0;

    // --- DOS files (3Ch, 40h, 3Eh, 41h), names relative to the current directory ---
    virtual FileHandle create_file(const char* name) = 0;
    // True when DOS reports success; the count written is not reported.
    virtual bool write_file(FileHandle handle, const std::uint8_t* data, std::size_t size) = 0;
    virtual bool close_file(FileHandle handle) = 0;
    virtual void delete_file(const char* name) = 0;

    // --- DOS programs (4B00h, 4Dh) ---
    // False when the program could not be loaded.
    virtual bool load_and_execute(const char* path, const ExecBlock& block) = 0;
    // The last child's return code: exit code in the low byte, how it ended in the high byte.
    virtual std::uint16_t child_return_code() = 0;

    // --- the processor's reset entry ---
    // The run is over. A host may not return from here; when it does, run_intro returns.
    virtual void end_of_run() = 0;
};

}  // namespace luminax
