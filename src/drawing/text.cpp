// Drawing: slanted block text.
//
// Each set bit of a glyph becomes a parallelogram of four 4-pixel lines, each line one row
// lower and one column further left than the one above (offset + 319). Nothing is clipped
// against the sides: offsets are 16-bit and wrap inside the surface, so a line that runs off
// the right edge continues on the next row, just as the original's did.
#include "drawing/text.h"

#include "display/display.h"
#include "drawing/font.h"

namespace luminax {

void draw_big_text(IntroState& state, std::uint16_t row, std::uint16_t column, const char* text,
                   std::uint8_t colour) {
    if (row > 199) {
        return;
    }
    Surface& target = state.surface(state.text_target);
    std::uint16_t cell = row_offset(row, column);
    for (const char* c = text; *c != 0; ++c) {
        const std::uint8_t* glyph = font_8x8[static_cast<std::uint8_t>(*c)];
        for (int g = 0; g < 8; ++g) {
            // The clip counts glyph rows, not the 4 screen rows each of them covers.
            if (row + g > 199) {
                continue;
            }
            const std::uint8_t bits = glyph[g];
            for (int b = 0; b < 8; ++b) {
                if ((bits & (0x80 >> b)) == 0) {
                    continue;
                }
                const auto origin = static_cast<std::uint16_t>(cell + 1280 * g + 5 * b);
                for (int k = 0; k < 4; ++k) {
                    const auto q = static_cast<std::uint16_t>(origin + 319 * k);
                    if (q > 64000) {
                        break;  // the rest of this block is not drawn either
                    }
                    target[q] = colour;
                    target[static_cast<std::uint16_t>(q + 1)] = colour;
                    target[static_cast<std::uint16_t>(q + 2)] = colour;
                    target[static_cast<std::uint16_t>(q + 3)] = colour;
                }
            }
        }
        cell = static_cast<std::uint16_t>(cell + 40);
    }
}

}  // namespace luminax
