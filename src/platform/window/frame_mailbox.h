// Finished frames from the intro's thread to the display's: a triple buffer.
//
// The producer fills its own slot and swaps it with the "ready" slot; the consumer swaps the
// ready slot with its own when a newer frame is there. Neither ever waits for the other for
// longer than an index swap, so the intro is never held back by the display, the display
// always shows the newest frame, and a frame is never read while it is being written.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/study/shown_frame.h"

namespace luminax {

class FrameMailbox {
public:
    // The producer's slot; only the producer touches it, between publishes.
    Frame& back() { return slots_[back_]; }
    // Hands the back slot over as the newest frame; an older one not yet taken is dropped.
    void publish();

    // The newest frame if one has been published since the last call, else nullptr. The
    // frame stays valid and unchanged until the next call.
    const Frame* take_newest();

private:
    std::array<Frame, 3> slots_{};
    int back_ = 0;
    int ready_ = 1;
    int front_ = 2;
    bool fresh_ = false;
    std::mutex mutex_;
};

}  // namespace luminax
