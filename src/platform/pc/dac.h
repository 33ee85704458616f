// The VGA DAC: 256 entries of three 6-bit intensities, written through the index port 3C8h
// and the data port 3C9h (red, green, blue, then on to the next entry).
#pragma once

#include <array>
#include <cstdint>

namespace luminax {

// The one rule from a 6-bit DAC value to an 8-bit channel: (v << 2) | (v >> 4).
constexpr std::uint8_t expand_6_to_8(std::uint8_t v) {
    v &= 0x3f;
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

using Palette6 = std::array<std::uint8_t, 256 * 3>;  // r, g, b per entry, 0 to 63
using Palette8 = std::array<std::uint8_t, 256 * 3>;  // r, g, b per entry, 0 to 255

// Every entry through expand_6_to_8: the colours a host shows for a palette.
Palette8 expand_palette(const Palette6& palette);

class Dac {
public:
    Dac() { load_default(); }

    // Mode 13h's default palette; entry 0 is black.
    void load_default();
    void write_index(std::uint8_t index) {
        index_ = index;
        component_ = 0;
    }
    void write_data(std::uint8_t value);

    const Palette6& entries() const { return entries_; }

private:
    Palette6 entries_{};
    std::uint8_t index_ = 0;
    std::uint8_t component_ = 0;
};

}  // namespace luminax
