// The emulated VGA card in mode 13h as every host has it: 320 x 200 bytes of screen memory
// and the DAC. Its timing is in vga_timing.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine.h"
#include "platform/pc/dac.h"

namespace luminax {

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
static_assert(std::size_t{screen_width} * screen_height == screen_bytes);

struct VgaCard {
    std::array<std::uint8_t, screen_bytes> screen{};
    Dac dac;

    // Mode 13h: clears screen memory to 0 and loads the mode's default palette.
    void set_mode_13h() {
        screen.fill(0);
        dac.load_default();
    }
};

}  // namespace luminax
