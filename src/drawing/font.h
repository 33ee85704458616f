// The 8 x 8 PC character shapes, compiled in from the console font at build time.
// Byte g of a glyph is its row g from the top; bit 7 is the leftmost pixel.
#pragma once

#include <cstdint>

namespace luminax {

extern const std::uint8_t font_8x8[256][8];

}  // namespace luminax
