// The intro's song, a Standard MIDI File composed by tools/make_song and compiled in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace luminax {

extern const unsigned char embedded_song_bytes[];
extern const std::size_t embedded_song_bytes_size;

inline std::span<const std::uint8_t> embedded_song() {
    return {reinterpret_cast<const std::uint8_t*>(embedded_song_bytes), embedded_song_bytes_size};
}

}  // namespace luminax
