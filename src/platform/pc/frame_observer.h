// What a host wants to know about the emulated screen as a run goes on.
#pragma once

#include <cstdint>

#include "platform/pc/dac.h"

namespace luminax {

class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    // Retrace `retrace` has just begun; `screen` is what the last scan-out showed.
    virtual void on_retrace(std::uint64_t /*retrace*/, const std::uint8_t* /*screen*/,
                            const Palette6& /*palette*/) {}
    // Presentation `presentation` (from 1) has been written after the start of `retrace`.
    virtual void on_presented(std::uint64_t /*presentation*/, std::uint64_t /*retrace*/,
                              const std::uint8_t* /*screen*/, const Palette6& /*palette*/) {}
    // A palette change or mode set since the last presentation shows from `retrace` on.
    virtual void on_palette_shown(std::uint64_t /*retrace*/, const std::uint8_t* /*screen*/,
                                  const Palette6& /*palette*/) {}
    // The run went back: only its first `kept` presentations (of this pass) still happened.
    virtual void on_rewind(std::uint64_t /*kept*/) {}
    // The run ended during `retrace`.
    virtual void on_end(std::uint64_t /*retrace*/, const std::uint8_t* /*screen*/,
                        const Palette6& /*palette*/) {}
};

}  // namespace luminax
