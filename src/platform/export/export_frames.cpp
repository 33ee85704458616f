// The video frames of an export: the song's audio frames per retrace and the picture scaler.
#include "platform/export/export_frames.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/pc/vga.h"
#include "platform/pc/vga_timing.h"

namespace luminax {

std::uint64_t audio_frames_at_retrace(std::uint64_t n) {
    return static_cast<std::uint64_t>(vga::wide_uint{n} * audio_rate_hz * vga::dots_per_frame /
                                      vga::dot_clock_hz);
}

FrameScaler::FrameScaler(int width, int height) : width_(width), height_(height) {
    if (width < screen_width || width % screen_width != 0 || height < screen_height) {
        throw std::invalid_argument("a video frame is a multiple of 320 wide and 200 or more high");
    }
    repeat_x_ = width / screen_width;
    // Output row y spans [200 y, 200 y + 200) in units of 1 / height of a pixel row, and pixel
    // row r spans [r height, r height + height): at most two pixel rows meet in one output row.
    rows_.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const int top = y * screen_height;
        RowBlend& row = rows_[static_cast<std::size_t>(y)];
        row.first = top / height;
        row.first_weight = std::min((row.first + 1) * height, top + screen_height) - top;
    }
}

void FrameScaler::scale(const std::uint8_t* screen, const Palette6& palette,
                        std::uint8_t* out) const {
    const Palette8 colours = expand_palette(palette);
    const std::uint8_t* rgb = colours.data();
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * 3;
    int previous_first = -1;
    bool previous_whole = false;
    for (int y = 0; y < height_; ++y) {
        const RowBlend& blend = rows_[static_cast<std::size_t>(y)];
        std::uint8_t* line = out + static_cast<std::size_t>(y) * row_bytes;
        const bool whole = blend.first_weight == screen_height;
        if (whole && previous_whole && blend.first == previous_first) {
            std::memcpy(line, line - row_bytes, row_bytes);
            continue;
        }
        const std::uint8_t* upper = screen + blend.first * screen_width;
        // The last output row never reaches past pixel row 199, so `lower` is read only when
        // it exists.
        const std::uint8_t* lower = whole ? upper : upper + screen_width;
        const int upper_weight = blend.first_weight;
        const int lower_weight = screen_height - upper_weight;
        std::uint8_t* at = line;
        for (int x = 0; x < screen_width; ++x) {
            const std::uint8_t* a = rgb + upper[x] * 3;
            std::uint8_t pixel[3];
            if (whole) {
                std::memcpy(pixel, a, 3);
            } else {
                const std::uint8_t* b = rgb + lower[x] * 3;
                for (int c = 0; c < 3; ++c) {
                    pixel[c] = static_cast<std::uint8_t>(
                        (a[c] * upper_weight + b[c] * lower_weight + screen_height / 2) /
                        screen_height);
                }
            }
            for (int repeat = 0; repeat < repeat_x_; ++repeat) {
                std::memcpy(at, pixel, 3);
                at += 3;
            }
        }
        previous_first = blend.first;
        previous_whole = whole;
    }
}

}  // namespace luminax
