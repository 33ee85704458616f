// The per-frame kernels written plainly, one pixel at a time in the order the intro's behaviour
// is worded. They are the reference that the fast kernels of the core are compared with, byte
// for byte, and the "before" figures of the benchmarks. Surfaces are the 65,600-byte blocks of
// the core; offsets wrap at 65,536 as there.
#pragma once

#include <cstdint>

namespace luminax::plain {

// 200 rows of 320 bytes. The block's remaining 1,600 bytes are left alone by the fill and the
// copy.
inline constexpr int picture_bytes = 64000;
// The band starts at row 25 (25 * 320) and holds 150 rows, so row 174 is its last.
inline constexpr int letterbox_first = 8000;
inline constexpr int letterbox_bytes = 48000;

inline void fill_surface(std::uint8_t* surface, std::uint8_t value) {
    for (int o = 0; o < picture_bytes; ++o) {
        surface[o] = value;
    }
}

inline void copy_picture(std::uint8_t* to, const std::uint8_t* from) {
    for (int o = 0; o < picture_bytes; ++o) {
        to[o] = from[o];
    }
}

inline void present_letterbox(std::uint8_t* screen, const std::uint8_t* work) {
    for (int o = letterbox_first; o < letterbox_first + letterbox_bytes; ++o) {
        screen[o] = work[o];
    }
}

// Shows the band four times at half size. Only every second row of work is read, from 25 to 173;
// even columns feed the upper two copies and odd columns the lower two. With k = 1 and j = 3, row
// 27 column 6 goes to row 26, columns 3 and 163, and column 7 to row 101. The two surfaces must be
// distinct, or pixels would be overwritten before they are read.
inline void present_quad(std::uint8_t* screen, const std::uint8_t* work) {
    for (int k = 0; k < 75; ++k) {
        for (int j = 0; j < 160; ++j) {
            const std::uint8_t a = work[(25 + 2 * k) * 320 + 2 * j];
            const std::uint8_t b = work[(25 + 2 * k) * 320 + 2 * j + 1];
            screen[(25 + k) * 320 + j] = a;
            screen[(25 + k) * 320 + 160 + j] = a;
            screen[(100 + k) * 320 + j] = b;
            screen[(100 + k) * 320 + 160 + j] = b;
        }
    }
}

// row * 320 + column modulo 65,536. A row of -1 cast to unsigned gives 65,216, which is 320 before
// the wrap.
inline std::uint16_t row_offset(std::uint16_t row, std::uint16_t column) {
    return static_cast<std::uint16_t>((row << 8) + (row << 6) + column);
}

// Adds a 128 by 128 texture with no clipping: at column 300, pixels from the twentieth on land in
// the next row. The cap of 31 keeps the light within five bits, which shade_with_light relies on.
inline void add_ball(std::uint8_t* light, const std::uint8_t* texture, std::int16_t row,
                     std::int16_t column) {
    auto o = row_offset(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column));
    for (int ty = 0; ty < 128; ++ty) {
        for (int tx = 0; tx < 128; ++tx) {
            const std::uint8_t t = texture[ty * 128 + tx];
            if (t != 0) {
                const int sum = light[o] + t;
                light[o] = static_cast<std::uint8_t>(sum > 31 ? 31 : sum);
            }
            o = static_cast<std::uint16_t>(o + 1);
        }
        // 128 steps across plus 192 make one row of 320.
        o = static_cast<std::uint16_t>(o + 192);
    }
}

inline constexpr std::uint8_t ring_lines[8][7] = {
    {0, 0, 224, 224, 224, 0, 0},     {0, 224, 0, 0, 0, 224, 0},       {224, 0, 0, 224, 0, 0, 224},
    {224, 0, 224, 224, 224, 0, 224}, {224, 0, 224, 224, 224, 0, 224}, {224, 0, 0, 224, 0, 0, 224},
    {0, 224, 0, 0, 0, 224, 0},       {0, 0, 224, 224, 224, 0, 0},
};

inline void stamp_ring(std::uint8_t* target, std::uint16_t row, std::uint16_t column) {
    // Unsigned, so a negative row cast by the caller is large and draws nothing.
    if (row > 199) {
        return;
    }
    std::uint16_t offset = row_offset(row, column);
    for (int line = 0; line < 8; ++line) {
        // Cuts the ring at the bottom: from row 195 only five lines are drawn.
        if (row + line > 199) {
            return;
        }
        for (int c = 0; c < 7; ++c) {
            if (ring_lines[line][c] != 0) {
                target[static_cast<std::uint16_t>(offset + c)] = ring_lines[line][c];
            }
        }
        offset = static_cast<std::uint16_t>(offset + 320);
    }
}

inline void feedback_blur(std::uint8_t* w) {
    // Rows 10 to 189, in place and in ascending order. The pixels above and to the left are
    // already blurred while those to the right and below are not, so another order gives other
    // bytes.
    for (int o = 3200; o <= 60799; ++o) {
        const unsigned sum = w[o - 320] + w[o - 1] + w[o + 1] + w[o + 320];
        unsigned v = sum / 4;
        // Four neighbours of 10 give 9, but four of 1 stay at 1.
        if (v >= 2) {
            v = v - 1;
        }
        w[o] = static_cast<std::uint8_t>(v);
    }
}

inline void shade_with_light(std::uint8_t* w, const std::uint8_t* light) {
    // Ascending order matters: the right and lower neighbours must still be unshaded when
    // compared.
    for (int o = letterbox_first; o < letterbox_first + letterbox_bytes; ++o) {
        const std::uint8_t v = w[o];
        if (v == 0) {
            continue;
        }
        const std::uint8_t right = w[o + 1];
        std::uint8_t sample = 0;
        // The slope towards the neighbour picks where light is read: 40 columns aside, or 40 rows
        // (12,800 bytes) up or down when the right neighbour is equal.
        if (v < right) {
            sample = light[o - 40];
        } else if (v > right) {
            sample = light[o + 40];
        } else {
            const std::uint8_t below = w[o + 320];
            if (v == below) {
                sample = light[o];
            } else if (v < below) {
                sample = o <= 12800 ? std::uint8_t{0} : light[o - 12800];
            } else {
                sample = o > 51200 ? std::uint8_t{0} : light[o + 12800];
            }
        }
        // Keeps the top three bits and replaces the low five: 0x4a with a sample of 20 becomes
        // 0x54.
        w[o] = static_cast<std::uint8_t>((v & 0xe0) + sample);
    }
}

}  // namespace luminax::plain
