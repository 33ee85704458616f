// A frame as a front end shows it: the screen and palette of one presentation, with the
// intro's surfaces and numbers as they stood then, so that any x-ray view and the state panel
// can still be drawn of it however long it stays on show (paused, or a view switched later).
// The window's frames and the page's picture are both taken this way.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.h"
#include "platform/pc/dac.h"
#include "platform/study/intro_readout.h"
#include "platform/study/views.h"
#include "state/intro_state.h"

namespace luminax {

struct Frame {
    std::array<std::uint8_t, screen_bytes> pixels{};
    Palette6 palette{};
    std::uint64_t presentation = 0;  // 0: not a presentation (a palette change or the mode set)
    std::uint64_t retrace = 0;       // the emulated retrace it was shown at
    // What the x-ray views and the state panel show of it (a presentation's only).
    SurfaceCopy surfaces;
    IntroReadout readout;

    // Presentation `presentation` at `retrace` (a frame observer's on_presented), with the
    // surfaces and the readout of `intro` when there is one (else they stay as they were).
    void take_presentation(std::uint64_t presentation, std::uint64_t retrace,
                           const std::uint8_t* screen, const Palette6& palette,
                           const IntroState* intro);

    // The sources its views are drawn from.
    ViewSources sources() const { return surfaces.sources(pixels.data(), palette); }
};

}  // namespace luminax
