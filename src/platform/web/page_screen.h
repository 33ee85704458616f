// The browser's side of the emulated PC: its real-time clock on performance.now(), whose
// sleeps hand the page's thread back to the browser (so input, drawing and sound go on between
// frames), and the pictures the page shows. Each presentation, and a palette change or mode
// set seen at a retrace, becomes a finished RGBA picture of the view on show that the page
// shows on its next animation frame, at the display's own rate. The presentation is kept with
// the intro's surfaces and numbers, so that another view or the state panel can be drawn of
// it while it stays on show.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/frame_observer.h"
#include "platform/pc/retrace_clock.h"
#include "platform/pc/vga.h"
#include "platform/player/player.h"
#include "platform/study/shown_frame.h"
#include "platform/study/views.h"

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
    explicit PagePicture(FrameHandler on_frame);

    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& palette) override;
    void on_palette_shown(std::uint64_t retrace, const std::uint8_t* screen,
                          const Palette6& palette) override;

    // The player whose intro's surfaces and numbers go with each presentation (none: black
    // views, no numbers).
    void follow(const Player* player) { player_ = player; }
    // The view drawn from now on, of the frame on show too.
    void set_view(View view);
    View view() const { return view_; }

    // RGBA pixels of the view of the frame on show, picture_width() x picture_height().
    const std::uint8_t* picture() const { return rgba_.data(); }
    int picture_width() const { return view_width(view_); }
    int picture_height() const { return view_height(view_); }
    // The frame on show, as the views and the state panel take it.
    const Frame& shown() const { return shown_; }

private:
    void draw();

    FrameHandler on_frame_;
    const Player* player_ = nullptr;
    View view_ = View::picture;
    Frame shown_;
    std::vector<std::uint8_t> rgb_;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace luminax
