// The browser's clock and the hand-over of finished pictures to the page.
#include "platform/web/page_screen.h"

#include <emscripten.h>

#include <cstring>

namespace luminax {

std::int64_t BrowserClock::now_ns() {
    return static_cast<std::int64_t>(emscripten_get_now() * 1e6);
}

void BrowserClock::sleep_until_ns(std::int64_t deadline_ns) {
    // Timers fire late, never early, but whole milliseconds can still end just short of a
    // deadline between two of them: check and sleep again.
    for (;;) {
        const std::int64_t left = deadline_ns - now_ns();
        if (left <= 0) {
            return;
        }
        emscripten_sleep(static_cast<unsigned>((left + 999'999) / 1'000'000));
    }
}

PagePicture::PagePicture(FrameHandler on_frame) : on_frame_(on_frame) {
    draw();
}

void PagePicture::set_view(View view) {
    view_ = view;
    draw();
}

void PagePicture::draw() {
    // Sized once for the largest view, so that switching views never reallocates.
    rgb_.resize(view_bytes(View::all));
    rgba_.resize(view_bytes(View::all) / 3 * 4);
    draw_view(view_, shown_.sources(), rgb_.data());
    const std::size_t count = view_bytes(view_) / 3;
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(&rgba_[i * 4], &rgb_[i * 3], 3);
        rgba_[i * 4 + 3] = 255;
    }
}

void PagePicture::on_presented(std::uint64_t presentation, std::uint64_t retrace,
                               const std::uint8_t* screen, const Palette6& palette) {
    // Numbered by the retrace it waited for, as in the frame log.
    shown_.take_presentation(presentation, retrace, screen, palette,
                             player_ != nullptr ? player_->intro() : nullptr);
    draw();
    if (on_frame_ != nullptr) {
        on_frame_(presentation, retrace);
    }
}

void PagePicture::on_palette_shown(std::uint64_t retrace, const std::uint8_t* screen,
                                   const Palette6& palette) {
    on_presented(0, retrace, screen, palette);
}

}  // namespace luminax
