// The sound's way into the encoder's pipe: interleaved 32-bit floats as this machine stores
// them, and the name the encoder knows that byte order by (a big-endian machine's floats read
// as little-endian ones would be noise).
#pragma once

#include <bit>
#include <cstddef>
#include <functional>
#include <span>

namespace luminax {

static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

// ffmpeg's raw sample format of what write_sound writes.
inline constexpr const char* sound_sample_format =
    std::endian::native == std::endian::big ? "f32be" : "f32le";

// Up to `max_frames` next interleaved frames of the song; empty at its end.
using SoundChunks = std::function<std::span<const float>(std::size_t max_frames)>;

// Writes every chunk `next` hands out, `chunk_frames` frames at most each, to `fd` until it
// hands out an empty one. 0, or the errno of the write that failed (the rest is not asked
// for).
int write_sound(int fd, const SoundChunks& next, std::size_t chunk_frames);

}  // namespace luminax
