// The video frames of an export: the song's audio frames per retrace and the native picture.
#include "platform/export/export_frames.h"

#include <cstring>

#include "platform/pc/mul_div.h"
#include "platform/pc/vga.h"
#include "platform/pc/vga_timing.h"

namespace luminax {

std::uint64_t audio_frames_at_retrace(std::uint64_t n) {
    return mul_div_floor(n, audio_rate_hz * vga::dots_per_frame, vga::dot_clock_hz);
}

void screen_to_rgb(const std::uint8_t* screen, const Palette6& palette, std::uint8_t* out) {
    const Palette8 colours = expand_palette(palette);
    for (int i = 0; i < screen_width * screen_height; ++i) {
        std::memcpy(out + static_cast<std::size_t>(i) * 3, colours.data() + screen[i] * 3, 3);
    }
}

}  // namespace luminax
