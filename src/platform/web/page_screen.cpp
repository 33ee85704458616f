// The browser's clock and the hand-over of finished pictures to the page.
#include "platform/web/page_screen.h"

#include <emscripten.h>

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

void PagePicture::publish(std::uint64_t presentation, std::uint64_t retrace,
                          const std::uint8_t* screen, const Palette6& palette) {
    const Palette8 colours = expand_palette(palette);
    std::uint8_t* out = picture_.data();
    for (std::size_t i = 0; i < screen_bytes; ++i) {
        const unsigned index = screen[i];
        out[0] = colours[index * 3u];
        out[1] = colours[index * 3u + 1];
        out[2] = colours[index * 3u + 2];
        out[3] = 255;
        out += 4;
    }
    if (on_frame_ != nullptr) {
        on_frame_(presentation, retrace);
    }
}

void PagePicture::on_presented(std::uint64_t presentation, std::uint64_t retrace,
                               const std::uint8_t* screen, const Palette6& palette) {
    // Numbered by the retrace it waited for, as in the frame log.
    publish(presentation, retrace, screen, palette);
}

void PagePicture::on_palette_shown(std::uint64_t retrace, const std::uint8_t* screen,
                                   const Palette6& palette) {
    publish(0, retrace, screen, palette);
}

}  // namespace luminax
