// Effects: the credits scroller.
//
// The text is drawn afresh into work every frame (never into the background), then lit by
// the shading like everything else. The position wraps after the drawing, so the call in
// which it reaches -7 still draws its top line there (invisibly) and the next call draws the
// new first line at row 24: the scrolling never jumps.
#include "scenes/scroller.h"

#include "drawing/text.h"

namespace luminax {

// clang-format off
const std::array<std::uint8_t, 102> credit_lines = {
    7, 'L', 'U', 'M', 'I', 'N', 'A', 'X', 0,
    2, 'b', 'y', 0,
    6, 'Z', 'a', 'n', 't', 'o', 'r', 0,
    7, 'Q', 'u', 'e', 'l', 'l', 'i', 'x', 0,
    1, ' ', 0,
    4, 'C', 'O', 'D', 'E', 0,
    4, 'N', 'i', 'l', 'o', 0,
    1, '&', 0,
    8, 'A', 'd', 'v', 'a', 'n', 'c', 'e', 'd', 0,
    6, 'G', 'R', 'A', 'V', 'I', 'S', 0,
    1, ' ', 0,
    5, 'M', 'U', 'S', 'I', 'C', 0,
    6, 'O', 'r', 'v', 'e', 't', 'h', 0,
    1, ' ', 0,
    1, ' ', 0,
    1, ' ', 0,
    1, ' ', 0,
    1, ' ', 0,
    1, ' ', 0,
};
// clang-format on

void arm_credits(IntroState& state) {
    state.scroller.first_line = credit_lines.data();
}

const std::uint8_t* next_credit_line(const std::uint8_t* line) {
    return line + line[0] + 2;
}

void draw_credits(IntroState& state) {
    ScrollerState& s = state.scroller;
    if (s.first_line == nullptr) {
        return;
    }
    s.position = static_cast<std::int16_t>(s.position - 1);
    auto row = static_cast<std::uint16_t>(s.position);
    const std::uint8_t* line = s.first_line;
    for (int i = 0; i < 6; ++i) {
        const std::uint16_t length = line[0];
        // Unsigned 16-bit centring: a record longer than 8 characters gets a large column.
        const auto column =
            static_cast<std::uint16_t>(static_cast<std::uint16_t>(320 - length * 40) >> 1);
        draw_big_text(state, row, column, reinterpret_cast<const char*>(line + 1), credits_colour);
        line = next_credit_line(line);
        row = static_cast<std::uint16_t>(row + 32);
    }
    if (s.position > -7) {
        return;
    }
    s.position = static_cast<std::int16_t>(s.position + 32);
    if (s.advance_budget == 0) {
        return;
    }
    --s.advance_budget;
    if (s.advance_budget == 0) {
        return;
    }
    s.first_line = next_credit_line(s.first_line);
}

}  // namespace luminax
