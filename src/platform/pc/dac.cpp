// The emulated VGA DAC. A write to the index port selects an entry; each three writes to the
// data port set its red, green and blue (6 bits each) and move on to the next entry.
#include "platform/pc/dac.h"

namespace luminax {

void Dac::load_default() {
    entries_.fill(0);
    // The 16 text colours and the grey ramp of the mode's default palette; everything the
    // intro shows beyond entry 0 (black) it programs itself before the first presentation.
    static constexpr std::uint8_t text_colours[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    static constexpr std::uint8_t greys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                               28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            entries_[static_cast<std::size_t>(i * 3 + c)] = text_colours[i][c];
            entries_[static_cast<std::size_t>((16 + i) * 3 + c)] = greys[i];
        }
    }
    index_ = 0;
    component_ = 0;
}

void Dac::write_data(std::uint8_t value) {
    entries_[static_cast<std::size_t>(index_) * 3 + component_] = value & 0x3f;
    if (++component_ == 3) {
        component_ = 0;
        ++index_;
    }
}

Palette8 expand_palette(const Palette6& palette) {
    Palette8 out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = expand_6_to_8(palette[i]);
    }
    return out;
}

}  // namespace luminax
