// What a video export takes from each retrace: the picture as the screen showed it and the
// stretch of the song that sounds until the next retrace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>

#include "platform/pc/dac.h"
#include "platform/pc/vga.h"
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

// The picture an export hands the encoder each retrace: the 320 x 200 screen as rgb24, which
// ffmpeg then scales to the video's size (export_encoder.h).
inline constexpr std::size_t native_frame_bytes =
    static_cast<std::size_t>(screen_width) * screen_height * 3;

// Screen memory and palette to native_frame_bytes of rgb24 at `out`.
void screen_to_rgb(const std::uint8_t* screen, const Palette6& palette, std::uint8_t* out);

}  // namespace luminax
