// The one record of the intro's global state. It is initialised once when the program starts
// and never reset; every procedure of the intro works on it.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace luminax {

// 65,536 bytes of colour indices addressed by a 16-bit offset (row x 320 + column, wrapping),
// held in a block of 65,600 bytes so that every 16-bit offset lies inside it. The picture is
// offsets 0 to 63,999.
struct Surface {
    std::uint8_t* bytes = nullptr;

    std::uint8_t& operator[](std::uint16_t offset) const { return bytes[offset]; }
};

// The opening phase's blob scene runs until this many elapsed ticks.
inline constexpr std::uint16_t opening_until_ticks = 240;
inline constexpr std::uint16_t surface_paragraphs = 4100;  // 65,600 bytes
inline constexpr std::uint16_t texture_paragraphs = 1100;  // 17,600 bytes
inline constexpr std::uint32_t picture_bytes = 64000;

enum class SurfaceId : std::uint8_t { background, work, light };

// The first ball's path and the second ball's four-legged path of the blob scene.
struct BlobMotion {
    std::int16_t ball1_column = 0;
    std::uint8_t ball1_angle = 0;
    std::int16_t ball2_column = 187;
    std::int16_t ball2_row = 72;
    std::uint8_t ball1_direction = 0;  // bit 0: 0 moves right, 1 moves left
    std::uint8_t ball2_state = 1;      // leg 0 to 3
};

struct SwarmState {
    std::uint8_t amplitude = 20;  // compared unsigned here, read signed by the wave scaling
    std::uint8_t phase = 0;
    std::uint8_t amplitude_growing = 1;
    std::uint8_t phase_increasing = 1;
    std::uint8_t amplitude_countdown = 140;
    std::uint8_t phase_countdown = 40;
};

struct ScrollerState {
    std::int16_t position = 175;
    const std::uint8_t* first_line = nullptr;  // null: not armed yet
    std::uint8_t advance_budget = 14;
};

struct IntroState {
    Machine* machine = nullptr;

    // driver: memory and clock
    std::uint16_t prefix_segment = 0;
    std::uint8_t* texture = nullptr;  // BallTexture, 128 x 128 levels
    Surface background;
    Surface work;
    Surface light;
    std::uint16_t clock_start = 0;
    std::uint16_t elapsed_ticks = 0;

    // selectors
    SurfaceId text_target = SurfaceId::work;
    SurfaceId stamp_target = SurfaceId::work;

    // scenes
    BlobMotion blob;
    std::uint16_t blob_scene_limit = opening_until_ticks;
    SwarmState swarm;
    ScrollerState scroller;

    // numbers
    std::uint32_t random_seed = 918721234;  // 36C292D2h

    // music
    bool music_error = false;

    Surface& surface(SurfaceId id) {
        switch (id) {
            case SurfaceId::background:
                return background;
            case SurfaceId::light:
                return light;
            case SurfaceId::work:
                break;
        }
        return work;
    }
};

}  // namespace luminax
