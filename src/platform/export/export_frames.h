// What a video export takes from each retrace: the picture scaled to the video's size and the
// stretch of the song that sounds until the next retrace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "platform/pc/dac.h"
#include "platform/pc/vga_timing.h"

namespace luminax {

// Video frames a second: one a retrace, 25,175,000 / 359,200 = 125,875 / 1,796 exactly.
inline constexpr int video_rate_numerator =
    static_cast<int>(vga::dot_clock_hz / std::gcd(vga::dot_clock_hz, vga::dots_per_frame));
inline constexpr int video_rate_denominator =
    static_cast<int>(vga::dots_per_frame / std::gcd(vga::dot_clock_hz, vga::dots_per_frame));
static_assert(video_rate_numerator == 125'875 && video_rate_denominator == 1'796);

inline constexpr std::uint64_t audio_rate_hz = 48'000;

// Audio frames (one sample per channel) from program start to the start of retrace n:
// floor(n x 48,000 x 359,200 / 25,175,000). The song of retrace n's frame is the span from
// audio_frames_at_retrace(n) up to audio_frames_at_retrace(n + 1), so the rounding never
// drifts: each retrace gets 684 or 685 frames and the sum is exact.
std::uint64_t audio_frames_at_retrace(std::uint64_t n);

// Screen memory and palette to rgb24 at width x height. The width must be a whole multiple
// of 320 (each pixel repeated); the height at least 200. A whole multiple of 200 repeats each
// row too, so 1600 x 1200 is exact 5 x 6 blocks. Any other height (720: 3.6 rows a pixel row)
// is a box filter: every output row is the average of the pixel rows it covers, weighted by
// how much of it each covers, so every pixel row gets the same height and only the rows on a
// boundary between two of them are a blend.
class FrameScaler {
public:
    FrameScaler(int width, int height);

    std::size_t frame_bytes() const { return static_cast<std::size_t>(width_) * height_ * 3; }
    // Writes frame_bytes() bytes to `out`.
    void scale(const std::uint8_t* screen, const Palette6& palette, std::uint8_t* out) const;

private:
    struct RowBlend {
        int first = 0;         // the upper pixel row this output row covers
        int first_weight = 0;  // its share, out of 200; the rest is of the row below
    };

    int width_ = 0;
    int height_ = 0;
    int repeat_x_ = 1;
    std::vector<RowBlend> rows_;
};

}  // namespace luminax
