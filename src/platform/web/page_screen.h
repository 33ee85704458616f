// The browser's side of the emulated PC: its real-time clock on performance.now(), whose
// sleeps hand the page's thread back to the browser (so input, drawing and sound go on between
// frames), and the pictures the page shows. Each presentation, and a palette change or mode
// set seen at a retrace, becomes a finished RGBA picture that the page shows on its next
// animation frame, at the display's own rate.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/frame_observer.h"
#include "platform/pc/retrace_clock.h"
#include "platform/pc/vga.h"

namespace luminax {

// performance.now(), and sleeps that hand the thread back to the browser.
class BrowserClock : public MonotonicClock {
public:
    std::int64_t now_ns() override;
    void sleep_until_ns(std::int64_t deadline_ns) override;
};

// Called after each hand-over: `presentation` is 0 for a palette change or mode set.
using FrameHandler = void (*)(std::uint64_t presentation, std::uint64_t retrace);

class PagePicture : public FrameObserver {
public:
    explicit PagePicture(FrameHandler on_frame) : on_frame_(on_frame) {}

    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& palette) override;
    void on_palette_shown(std::uint64_t retrace, const std::uint8_t* screen,
                          const Palette6& palette) override;

    // 320 x 200 RGBA pixels of the last hand-over.
    const std::uint8_t* picture() const { return picture_.data(); }

private:
    void publish(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                 const Palette6& palette);

    FrameHandler on_frame_;
    std::array<std::uint8_t, screen_bytes * 4> picture_{};
};

}  // namespace luminax
