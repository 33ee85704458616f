// The browser's machine: the retrace schedule on performance.now() and the hand-over of
// finished pictures to the page.
#include "platform/web/web_machine.h"

#include <emscripten.h>

#include <algorithm>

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

WebMachine::WebMachine(SongSink& sink, MonotonicClock& clock, FrameHandler on_frame)
    : DosHost(sink), clock_(clock), schedule_(clock), on_frame_(on_frame) {}

void WebMachine::publish(std::uint64_t presentation, std::uint64_t retrace) {
    const Palette8 colours = expand_palette(vga_.dac.entries());
    std::uint8_t* out = picture_.data();
    for (const std::uint8_t index : vga_.screen) {
        out[0] = colours[index * 3u];
        out[1] = colours[index * 3u + 1];
        out[2] = colours[index * 3u + 2];
        out[3] = 255;
        out += 4;
    }
    unpublished_change_ = false;
    if (on_frame_ != nullptr) {
        on_frame_(presentation, retrace);
    }
}

void WebMachine::set_mode_13h() {
    vga_.set_mode_13h();
    unpublished_change_ = true;
}

void WebMachine::dac_write_data(std::uint8_t value) {
    vga_.dac.write_data(value);
    unpublished_change_ = true;
}

void WebMachine::wait_retrace() {
    if (woke_ns_ != 0) {
        const auto busy = static_cast<std::uint64_t>(clock_.now_ns() - woke_ns_);
        stats_.longest_frame_ns = std::max(stats_.longest_frame_ns, busy);
    }
    const std::uint64_t retrace = schedule_.wait_next_retrace();
    woke_ns_ = clock_.now_ns();
    if (last_waited_retrace_ != 0 && retrace > last_waited_retrace_ + 1) {
        ++stats_.late_frames;
        stats_.retraces_lost += retrace - last_waited_retrace_ - 1;
    }
    last_waited_retrace_ = retrace;
    // The card shows a new palette at once; the page shows it from this retrace on.
    if (unpublished_change_) {
        publish(0, retrace);
    }
}

void WebMachine::frame_presented() {
    const std::uint64_t presentation = ++stats_.presentations;
    // Numbered by the retrace it waited for, as in the headless machine's log.
    publish(presentation, last_waited_retrace_);
}

bool WebMachine::load_and_execute(const char* path, const ExecBlock& block) {
    const bool started = DosHost::load_and_execute(path, block);
    woke_ns_ = 0;
    return started;
}

void WebMachine::end_of_run() {
    if (ended_) {
        return;
    }
    stats_.retraces = schedule_.current_retrace();
    ended_ = true;
}

WebRunStats WebMachine::stats() {
    WebRunStats stats = stats_;
    if (!ended_) {
        stats.retraces = schedule_.current_retrace();
    }
    return stats;
}

}  // namespace luminax
